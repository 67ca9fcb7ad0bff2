// Taking typed values off the front of a fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace varnel::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}

    std::uint8_t Byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    template <class T>
    T Value() {
        T v{};
        const std::size_t k = n_ < sizeof v ? n_ : sizeof v;
        std::memcpy(&v, p_, k);
        p_ += k;
        n_ -= k;
        return v;
    }
    // Up to max bytes, ended early by a NUL in the input (consumed).
    std::string Text(std::size_t max) {
        std::string s;
        while (n_ > 0 && s.size() < max) {
            const char c = static_cast<char>(Byte());
            if (c == '\0') break;
            s.push_back(c);
        }
        return s;
    }
    std::string Rest() {
        std::string s(reinterpret_cast<const char*>(p_), n_);
        p_ += n_;
        n_ = 0;
        return s;
    }
    std::size_t Left() const { return n_; }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

}  // namespace varnel::fuzz
