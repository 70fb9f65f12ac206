#include "platform/Console.h"

#include "platform/ConsoleSystem.h"

#include <csignal>
#include <unistd.h>

namespace {

extern "C" void on_stop_signal(int signal)
{
    request_stop(signal == SIGINT);
}

} // namespace

bool stdout_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool write_console(const QString &)
{
    return false;
}

void install_stop_request_handlers()
{
    struct sigaction action {};
    action.sa_handler = &on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}
