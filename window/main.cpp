// Varnel's desktop program: one window over live SQL Server runs.
#include <QApplication>

#include <cstdio>
#include <string_view>

#include "platform/ExitStatus.h"
#include "platform/Version.h"
#include "window/FResults.h"
#include "window/ProgramRunFactory.h"
#include "window/QtWindowServices.h"

namespace {

constexpr const char* kHelp =
    "Usage: varnel\n"
    "Varnel's window: type a server and a database and press Generate. For every user table\n"
    "the select, delete, update and insert stored procedures are written and created on the\n"
    "server, or altered where they exist; the grid shows each table's outcome, script and\n"
    "errors. The connection uses your own identity (Kerberos). Stop ends the run after the\n"
    "table in hand.\n"
    "\n"
    "Options:\n"
    "  --help     Print this help and exit\n"
    "  --version  Print the version and exit\n"
    "\n"
    "The window reads no other command line. varnel-cli is its command-line twin.\n";

}  // namespace

int main(int argc, char** argv) {
    // Only --help and --version are answered, before any display is needed; the window itself
    // reads no command line.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("varnel %s\n", platform::kVersion);
        return platform::exit_status::kSuccess;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kHelp, stdout);
        return platform::exit_status::kSuccess;
    }
    if (argc > 1) {
        std::fprintf(stderr, "varnel: unknown option %s (try varnel --help)\n", argv[1]);
        return platform::exit_status::kUsage;
    }
    // Qt is shown the program's name only.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnel"));

    window::QtWindowServices services;
    window::ProgramRunFactory runs;
    window::FResults results(runs, services);
    services.SetOwner(&results);
    results.show();
    return QApplication::exec();
}
