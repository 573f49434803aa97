#include <iostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "console/console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace {

std::stop_source interrupt;

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        interrupt.request_stop();  // the handler runs on a thread of its own
        return TRUE;
    }
    return FALSE;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    // SIGINT is taken by a thread of its own with sigwait, where stopping the run is safe;
    // a signal handler could not call request_stop.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Blocked in sigwait until Ctrl-C; it ends with the process.
    std::thread([signals] {
        int received = 0;
        if (sigwait(&signals, &received) == 0) {
            interrupt.request_stop();
        }
    }).detach();
#endif
    const linkcaster::console::Utf8Console console;
    try {
        return linkcaster::runCli(linkcaster::console::utf8Arguments(argc, argv),
                                  {std::cout, std::cerr, console.errIsTerminal()},
                                  interrupt.get_token());
    } catch (const std::exception& e) {
        std::cerr << "linkcaster-cli: " << e.what() << '\n';
        return 1;
    }
}
