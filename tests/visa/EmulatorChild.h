// The emulator as a child process of a test, with the options given, and
// the word that follows a key in what it prints at start (the portmapper's
// port after "portmapper ", the pseudo-terminal after "pty "). Stopped by
// its own process id at the end. Its standard error (the transcript) goes
// to a file when one is named.
#ifndef VARNEL_TESTS_VISA_EMULATOR_CHILD_H
#define VARNEL_TESTS_VISA_EMULATOR_CHILD_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace varnel::test {

class EmulatorChild {
public:
    EmulatorChild(std::vector<std::string> options, const std::string& key, const std::string& errorFile = "") {
        std::vector<std::string> args = {VARNEL_EMULATOR, "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string text;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            const std::size_t listen = text.find("listening 127.0.0.1:");
            const std::size_t listenEnd = listen == std::string::npos ? listen : text.find('\n', listen);
            if (listenEnd != std::string::npos) listening = text.substr(listen + 20, listenEnd - listen - 20);
            const std::size_t at = text.find(key);
            if (at != std::string::npos) {
                const std::size_t from = at + key.size();
                const std::size_t stop = text.find_first_of(" \n", from);
                if (stop != std::string::npos) {
                    value = text.substr(from, stop - from);
                    break;
                }
            }
            pollfd p = {out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        close(out[0]);
    }
    ~EmulatorChild() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    EmulatorChild(const EmulatorChild&) = delete;
    EmulatorChild& operator=(const EmulatorChild&) = delete;

    std::string value;
    std::string listening;  // the raw socket's port

private:
    pid_t pid_ = -1;
};

}  // namespace varnel::test

#endif
