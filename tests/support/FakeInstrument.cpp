/*
 * A scripted line-based TCP server on the loopback that plays an instrument for tests. One server
 * thread accepts connections, splits what each sends into lines, records them, and queues the
 * reply scripted for each line, due after its delay. The test thread changes the script and reads
 * the record under State's mutex, and waits on its condition variable, which the server thread
 * notifies when lines, sent replies, the connection count or finished requests change. Unsolicited
 * sends and closing all connections go the other way, as ticketed requests the server thread
 * carries out between polls while the caller blocks until they are done; the waker breaks the poll
 * so a request or stop is seen at once.
 */
#include "FakeInstrument.h"

#include "TestSocket.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace varnel::test {

namespace {

using Clock = std::chrono::steady_clock;

struct Outgoing {
    std::shared_ptr<const std::string> bytes;  // shared with the script: a long reply is not copied
    // How many bytes of *bytes have gone out; WriteTo resumes from here after a send that would
    // block, so no byte of a reply is sent twice.
    std::size_t sent = 0;
    // When the item may start; ReadFrom keeps it no earlier than the item queued before it, so the
    // queue stays in due order and only its front needs checking.
    Clock::time_point due;
    bool closeAfter = false;
    bool counts = true;        // a scripted response (counted by repliesSent)
    std::uint64_t ticket = 0;  // for send(): 0 when nobody waits
};

struct Connection {
    int fd = -1;
    std::string partial;  // bytes after the last line feed
    // Replies and unsolicited bytes waiting to go out, sent front first.
    std::deque<Outgoing> out;
};

}  // namespace

// The fields from mutex down to delivered are read and written under mutex; connections is touched
// only by the server thread.
struct FakeInstrument::State {
    int listenFd = -1;
    sock::Waker waker;
    std::uint16_t port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stop = false;
    struct Scripted {
        std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
        std::chrono::milliseconds delay{0};
        bool closeAfter = false;
    };
    // Moves a Response into shared immutable bytes, so queued replies keep their bytes even when
    // the script entry is replaced later.
    static Scripted Make(Response r) {
        Scripted s;
        s.bytes = std::make_shared<const std::string>(std::move(r.bytes));
        s.delay = r.delay;
        s.closeAfter = r.closeAfter;
        return s;
    }
    // Keyed by the exact line without its line feed; a line with no entry gets defaultResponse,
    // which sends nothing until setDefault changes it.
    std::map<std::string, Scripted> script;
    Scripted defaultResponse;
    // Every complete line received, from all connections, in order of arrival; bytes holds the raw
    // stream, incomplete lines included.
    std::vector<std::string> lines;
    std::string bytes;
    // Counts only scripted replies fully sent, never bytes from send().
    std::size_t repliesSent = 0;
    std::size_t connectionCount = 0;
    // Requests from the test thread, carried out by the server thread.
    struct Request {
        std::uint64_t ticket;
        bool close;
        std::string bytes;
    };
    std::vector<Request> requests;
    // Tickets start at 1, so a ticket of 0 on an Outgoing means no request waits for it.
    std::uint64_t nextTicket = 0;
    std::uint64_t doneTicket = 0;  // every request up to this one is done
    // Per ticket, whether the request reached at least one connection; Submit erases its entry
    // once read.
    std::map<std::uint64_t, bool> delivered;

    // Owned by the server thread.
    std::vector<Connection> connections;

    void Wake() const { sock::Raise(waker); }

    // Queues a request and waits until the server thread has carried it out;
    // tells whether it reached a connection.
    bool Submit(bool close, const std::string& data) {
        std::unique_lock<std::mutex> lock(mutex);
        const std::uint64_t t = ++nextTicket;
        requests.push_back(Request{t, close, data});
        Wake();
        // Wakes when doneTicket reaches this ticket, or on shutdown, in which case delivered may
        // have no entry and the result is false.
        changed.wait(lock, [&] { return doneTicket >= t || stop; });
        const auto it = delivered.find(t);
        const bool any = it != delivered.end() && it->second;
        if (it != delivered.end()) delivered.erase(it);
        return any;
    }

    void Run();
    void Accept();
    bool ReadFrom(Connection& c);   // false: the connection is to be closed
    bool WriteTo(Connection& c);    // false: the connection is to be closed
    void Serve();
};

// Accepts until none waits, since the listening socket is non-blocking; each connection is counted
// under the mutex so connectionCount waiters see it.
void FakeInstrument::State::Accept() {
    for (;;) {
        const int fd = sock::Accept(listenFd);
        if (fd < 0) return;
        Connection c;
        c.fd = fd;
        connections.push_back(std::move(c));
        std::lock_guard<std::mutex> guard(mutex);
        ++connectionCount;
        changed.notify_all();
    }
}

// Reads until the socket would block, queuing a reply for each complete line; the text after the
// last line feed stays in partial for the next read. Returns false at the end of the stream or on
// a real error.
bool FakeInstrument::State::ReadFrom(Connection& c) {
    char buf[65536];
    for (;;) {
        bool wouldBlock = false;
        const long n = sock::Receive(c.fd, buf, sizeof buf, wouldBlock);
        if (n == 0) return false;
        if (n < 0) return wouldBlock;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> guard(mutex);
        bytes.append(buf, static_cast<std::size_t>(n));
        c.partial.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // Example: partial "A\nB\nC" gives lines A and B, start ends at 4, and "C" is kept. A
        // carriage return before the line feed stays part of the line and must be scripted with
        // it.
        for (std::size_t nl; (nl = c.partial.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = c.partial.substr(start, nl - start);
            const auto it = script.find(line);
            const Scripted& r = it != script.end() ? it->second : defaultResponse;
            // A response with no bytes and no close queues nothing, which is how noReply works;
            // the line is still recorded.
            if (!r.bytes->empty() || r.closeAfter) {
                Outgoing o;
                o.bytes = r.bytes;
                o.due = now + r.delay;
                // Example: a reply due in 100 ms followed by one with no delay; the second gets
                // the first's due time, so replies never overtake each other.
                if (!c.out.empty() && c.out.back().due > o.due) o.due = c.out.back().due;
                o.closeAfter = r.closeAfter;
                c.out.push_back(std::move(o));
            }
            lines.push_back(std::move(line));
        }
        c.partial.erase(0, start);
        changed.notify_all();
    }
}

// Sends each due item at the front of the queue; a send that would block returns true with the
// item's progress kept for the next round. Returns false after a closing reply or on a send error.
bool FakeInstrument::State::WriteTo(Connection& c) {
    const auto now = Clock::now();
    while (!c.out.empty() && c.out.front().due <= now) {
        Outgoing& o = c.out.front();
        // A reply that ends the connection leaves with its FIN in the same
        // segment, so the client sees the close as soon as it sees the reply.
        if (o.closeAfter && o.sent == 0) sock::Cork(c.fd);
        while (o.sent < o.bytes->size()) {
            bool wouldBlock = false;
            const long n = sock::Send(c.fd, o.bytes->data() + o.sent, o.bytes->size() - o.sent, wouldBlock);
            if (n < 0) return wouldBlock;
            o.sent += static_cast<std::size_t>(n);
        }
        const bool close = o.closeAfter;
        // Shutting down writing after the last byte sends the FIN; returning false then makes Run
        // close the socket.
        if (close) sock::ShutdownWrite(c.fd);
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (o.counts) ++repliesSent;
            changed.notify_all();
        }
        c.out.pop_front();
        if (close) return false;
    }
    return true;
}

// Each round takes the test thread's requests, writes what is due, publishes which requests are
// done, then polls with a timeout set by the nearest reply not yet due.
void FakeInstrument::State::Run() {
    std::uint64_t taken = 0;
    for (;;) {
        // Requests of the test thread, in order.
        std::vector<Request> todo;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (stop) break;
            todo.swap(requests);
        }
        // A connection the system has completed counts as open, even when
        // the poll below has not reported it yet: a client that has just
        // connected gets what the test sends or closes now.
        if (!todo.empty()) Accept();
        for (Request& q : todo) {
            bool any = false;
            if (q.close) {
                // Clearing drops any reply or unsolicited bytes still queued on these connections,
                // and any stays false for a close.
                for (Connection& c : connections) sock::Close(c.fd);
                connections.clear();
            } else {
                for (Connection& c : connections) {
                    Outgoing o;
                    o.bytes = std::make_shared<const std::string>(q.bytes);
                    // min() makes the bytes due at once, whatever the clock reads.
                    o.due = Clock::time_point::min();
                    o.counts = false;
                    o.ticket = q.ticket;
                    // Unsolicited bytes go out now, before replies not yet begun.
                    auto at = std::find_if(c.out.begin(), c.out.end(), [](const Outgoing& x) { return x.sent == 0; });
                    c.out.insert(at, std::move(o));
                    any = true;
                }
            }
            std::lock_guard<std::mutex> guard(mutex);
            delivered[q.ticket] = any;
            taken = q.ticket;
        }
        // Write what is due.
        for (std::size_t i = 0; i < connections.size();) {
            if (!WriteTo(connections[i])) {
                sock::Close(connections[i].fd);
                connections.erase(connections.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        // A request is done when none of its bytes wait any more.
        std::uint64_t done = taken;
        // Example: tickets 3 and 4 taken, ticket 3 still waiting on one connection, so done
        // becomes 2 and neither Submit returns yet. A connection closed with bytes pending no
        // longer holds its ticket back.
        for (const Connection& c : connections)
            for (const Outgoing& o : c.out)
                if (!o.counts && o.ticket <= done) done = o.ticket - 1;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (done > doneTicket) {
                doneTicket = done;
                changed.notify_all();
            }
        }

        // Wait for input, room to write, a due reply, or a request.
        std::vector<sock::PollItem> fds;
        // Index 0 is the waker and 1 the listening socket; connection i sits at i + 2, which the
        // reading loop below relies on.
        fds.push_back({waker.fd, false});
        fds.push_back({listenFd, false});
        // Stays -1 when nothing is queued for later, so the poll waits only for input, a new
        // connection or the waker.
        int timeoutMs = -1;
        const auto now = Clock::now();
        for (const Connection& c : connections) {
            bool write = false;
            if (!c.out.empty()) {
                if (c.out.front().due <= now) {
                    write = true;
                } else {
                    // One millisecond is added because duration_cast truncates: 2.4 ms left gives
                    // 3, so the poll does not wake just before the reply is due and go round again
                    // for nothing.
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(c.out.front().due - now).count() + 1;
                    if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = static_cast<int>(ms);
                }
            }
            fds.push_back({c.fd, write});
        }
        const int r = sock::Poll(fds, timeoutMs);
        if (r < 0) break;
        // A timeout, or on POSIX an interrupted poll, goes straight back to the top, where due
        // replies are written.
        if (r == 0) continue;
        if (fds[0].readable) sock::Drain(waker);
        if (fds[1].readable) Accept();
        // Connections accepted just now are served on the next round.
        const std::size_t polled = fds.size() - 2;
        // Failed connections are gathered by descriptor and removed afterwards, since erasing
        // inside the loop would shift connections away from their poll entries.
        std::vector<int> toClose;
        for (std::size_t i = 0; i < polled && i < connections.size(); ++i) {
            if (fds[i + 2].readable && !ReadFrom(connections[i])) toClose.push_back(connections[i].fd);
        }
        if (!toClose.empty()) {
            for (std::size_t i = 0; i < connections.size();) {
                if (std::find(toClose.begin(), toClose.end(), connections[i].fd) != toClose.end()) {
                    sock::Close(connections[i].fd);
                    connections.erase(connections.begin() + static_cast<long>(i));
                } else {
                    ++i;
                }
            }
        }
    }
    // On stop or a poll error every remaining connection is closed; the listening socket and waker
    // are closed by the destructor after join.
    for (Connection& c : connections) sock::Close(c.fd);
    connections.clear();
}

// The system picks the port before the thread starts, so port() is valid at once; the thread
// captures State by reference, and it lives until the destructor has joined the thread.
FakeInstrument::FakeInstrument() : state_(new State) {
    State& s = *state_;
    s.listenFd = sock::ListenLoopback(s.port);
    if (s.listenFd < 0) throw std::runtime_error("FakeInstrument: listening on the loopback failed");
    if (!sock::MakeWaker(s.waker)) {
        sock::Close(s.listenFd);
        throw std::runtime_error("FakeInstrument: no wake-up for its thread");
    }
    s.thread = std::thread([&s] { s.Run(); });
}

// stop is set under the mutex and notified so a blocked Submit returns, then the waker makes the
// poll return so Run sees stop; the sockets are closed only after join, since the thread uses
// them.
FakeInstrument::~FakeInstrument() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.stop = true;
        s.changed.notify_all();
    }
    s.Wake();
    s.thread.join();
    sock::Close(s.listenFd);
    sock::CloseWaker(s.waker);
}

std::uint16_t FakeInstrument::port() const { return state_->port; }

std::string FakeInstrument::resource() const {
    return "TCPIP::127.0.0.1::" + std::to_string(state_->port) + "::SOCKET";
}

void FakeInstrument::script(const std::string& line, Response response) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    // A later call for the same line replaces the earlier response; replies already queued keep
    // their own bytes.
    state_->script[line] = State::Make(std::move(response));
}

void FakeInstrument::reply(const std::string& line, std::string bytes) {
    Response r;
    r.bytes = std::move(bytes);
    script(line, std::move(r));
}

void FakeInstrument::replyAfter(const std::string& line, std::chrono::milliseconds delay, std::string bytes) {
    Response r;
    r.bytes = std::move(bytes);
    r.delay = delay;
    script(line, std::move(r));
}

void FakeInstrument::replyThenClose(const std::string& line, std::string bytes) {
    Response r;
    r.bytes = std::move(bytes);
    r.closeAfter = true;
    script(line, std::move(r));
}

// An empty Response has no bytes, no delay and no close, so the line is recorded and answered with
// nothing.
void FakeInstrument::noReply(const std::string& line) { script(line, Response()); }

void FakeInstrument::setDefault(Response response) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->defaultResponse = State::Make(std::move(response));
}

// Blocks until the bytes are fully written to each connection open when the server thread took the
// request, or that connection closed; false when none was open.
bool FakeInstrument::send(const std::string& bytes) { return state_->Submit(false, bytes); }

// Blocks until the server thread has closed all current connections; clients that connect later
// are accepted as usual.
void FakeInstrument::closeConnections() { state_->Submit(true, std::string()); }

std::vector<std::string> FakeInstrument::lines() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->lines;
}

std::string FakeInstrument::bytes() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->bytes;
}

bool FakeInstrument::waitForLines(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->lines.size() >= n; });
}

std::size_t FakeInstrument::repliesSent() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->repliesSent;
}

bool FakeInstrument::waitForReplies(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->repliesSent >= n; });
}

std::size_t FakeInstrument::connectionCount() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->connectionCount;
}

// repliesSent and connectionCount are kept.
void FakeInstrument::clear() {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->lines.clear();
    state_->bytes.clear();
}

}  // namespace varnel::test
