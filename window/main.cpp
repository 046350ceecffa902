// Varnel's desktop program: one window over live SQL Server runs.
#include <QApplication>

#include "window/FResults.h"
#include "window/ProgramRunFactory.h"
#include "window/QtWindowServices.h"

int main(int /*argc*/, char** argv) {
    // The program reads no command line: Qt is shown the program's name only.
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
