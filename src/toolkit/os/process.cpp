#include "toolkit/os/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <system_error>
#include <thread>

#include "toolkit/raii.h"

namespace toolkit {
namespace {

pid_t spawn_silenced(std::vector<std::string>& command) {
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (auto& word : command) arguments.push_back(word.data());
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const OnExit destroy([&] { posix_spawn_file_actions_destroy(&actions); });
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
    }

    pid_t child = 0;
    const int error =
        posix_spawnp(&child, command.at(0).c_str(), &actions, nullptr, arguments.data(), environ);
    if (error != 0) throw std::system_error(error, std::generic_category(), command[0]);
    return child;
}

}  // namespace

bool run_succeeds(std::vector<std::string> command, std::chrono::seconds timeout) {
    const auto child = spawn_silenced(command);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = -1;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            throw std::system_error(std::make_error_code(std::errc::timed_out), command[0]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status == 0;
}

}  // namespace toolkit
