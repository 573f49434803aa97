#include <atomic>
#include <cstdlib>
#include <iostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "console/console.h"
#include "console/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Never destroyed: Ctrl-C may come while the process is ending.
std::stop_source& interrupt = *new std::stop_source;

#ifdef _WIN32
std::atomic<int> controlEvents{0};

BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    // The first stops the run (the handler runs on a thread of its own); a second goes on to
    // the system's handler, which ends the process at once.
    if (controlEvents.fetch_add(1) == 0) {
        interrupt.request_stop();
        return TRUE;
    }
    return FALSE;
}

// TerminateProcess rather than exit: the run's thread may hold the C library's locks, which
// exit's clean-up would wait for.
void endProcess(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
}
#else
void endProcess(int code) {
    std::_Exit(code);
}

// SIGINT is taken by a thread of its own with sigwait, where stopping the run is safe; a signal
// handler could not call request_stop. After the first, the thread lets SIGINT through with its
// default action, so that a second Ctrl-C ends the process at once whatever the run is doing.
void takeInterrupts() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // inherited by every thread started later
    std::thread([signals] {
        int received = 0;
        if (sigwait(&signals, &received) != 0) {
            return;
        }
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigaction(SIGINT, &byDefault, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        interrupt.request_stop();
        for (;;) {
            pause();  // where the second SIGINT ends the process
        }
    }).detach();
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    takeInterrupts();
#endif
    const linkcaster::console::Utf8Console console;
    try {
        return linkcaster::runCli(linkcaster::console::utf8Arguments(argc, argv),
                                  {std::cout, std::cerr, console.errIsTerminal(), endProcess},
                                  interrupt.get_token());
    } catch (const std::exception& e) {
        std::cerr << "linkcaster-cli: " << linkcaster::console::printable(e.what()) << '\n';
        return 1;
    }
}
