#pragma once
// A private dummy JACK server for one test program: started with a unique
// name, reached through JACK_DEFAULT_SERVER, stopped by its PID. Every wait
// has a time limit, so a broken server fails the test instead of hanging it.
#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace quavero::test {

inline std::string find_jackd() {
    for (const char* p : {"/usr/bin/jackd", "/usr/local/bin/jackd"})
        if (access(p, X_OK) == 0) return p;
    return {};
}

class JackServer {
public:
    // Empty `error` when the server is up.
    JackServer(int period, std::string& error) {
        const std::string jackd = find_jackd();
        if (jackd.empty()) {
            error = "jackd is not installed";
            return;
        }
        jack_set_error_function([](const char*) {}); // the probing below fails until the server is up
        jack_set_info_function([](const char*) {});
        name_ = "quavero-test-" + std::to_string(getpid()) + "-" + std::to_string(period);
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string p = std::to_string(period);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open_null();
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execl(jackd.c_str(), "jackd", "-n", name_.c_str(), "--no-realtime", "-d", "dummy", "-r", "48000", "-p",
                  p.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) {
            error = "can't start jackd";
            return;
        }
        // Wait until a client can connect.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < give_up) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                error = "jackd exited at start";
                return;
            }
            jack_status_t status;
            if (jack_client_t* c = jack_client_open("quavero-probe", JackNoStartServer, &status)) {
                jack_client_close(c);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = "jackd did not come up within 10 s";
    }
    ~JackServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int st;
        while (std::chrono::steady_clock::now() < give_up) {
            if (waitpid(pid_, &st, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

private:
    static int open_null();
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace quavero::test

#include <fcntl.h>
inline int quavero::test::JackServer::open_null() { return ::open("/dev/null", O_WRONLY); }
