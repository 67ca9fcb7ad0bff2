// The option string and DriverSetup scanners: every match lies within the
// text and after the search start, its groups lie within the match, and a
// walk over the text (as the option parser does it) always advances. On
// short texts, the first match is the one std::regex finds with the
// documented pattern.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "OptionScanner.h"

namespace {

using kiln::OptionMatch;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Inside(std::string_view group, std::string_view text, const OptionMatch& m) {
    if (group.empty()) return true;
    const std::size_t at = static_cast<std::size_t>(group.data() - text.data());
    return at >= m.begin && at + group.size() <= m.end;
}

template <class Find>
void Walk(std::string_view text, Find find) {
    OptionMatch m;
    std::size_t from = 0;
    for (std::size_t steps = 0; find(text, from, m); ++steps) {
        Check(m.begin >= from && m.begin < m.end && m.end <= text.size());
        Check(Inside(m.first, text, m) && Inside(m.second, text, m));
        Check(steps <= text.size());
        from = m.end;
    }
}

// The scanner's first match from the start against std::regex's.
template <class Find>
void SameAsRegex(std::string_view text, const std::regex& re, bool twoGroups, Find find) {
    std::cmatch r;
    const bool expected = std::regex_search(text.data(), text.data() + text.size(), r, re);
    OptionMatch m;
    const bool found = find(text, 0, m);
    Check(found == expected);
    if (!found) return;
    Check(m.begin == static_cast<std::size_t>(r.position(0)));
    Check(m.end == m.begin + static_cast<std::size_t>(r.length(0)));
    Check(m.first == std::string_view(r[1].first, static_cast<std::size_t>(r[1].length())));
    if (twoGroups) Check(m.second == std::string_view(r[2].first, static_cast<std::size_t>(r[2].length())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string copy(reinterpret_cast<const char*>(data), size);
    const std::string_view text(copy);
    auto part = [](std::string_view t, std::size_t from, OptionMatch& m) {
        // The DriverSetup part is searched once, over the whole text.
        return from == 0 && kiln::FindDriverSetupPart(t, m);
    };
    Walk(text, part);
    Walk(text, kiln::FindInherentOption);
    Walk(text, kiln::FindDriverSetupEntry);

    // std::regex backtracks recursively: only short texts go to it.
    if (size <= 64) {
        static const std::regex partRe(kiln::kDriverSetupPartPattern, std::regex::icase);
        static const std::regex inherentRe(kiln::kInherentOptionPattern);
        static const std::regex entryRe(kiln::kDriverSetupEntryPattern);
        SameAsRegex(text, partRe, false, part);
        SameAsRegex(text, inherentRe, true, kiln::FindInherentOption);
        SameAsRegex(text, entryRe, true, kiln::FindDriverSetupEntry);
    }
    return 0;
}
