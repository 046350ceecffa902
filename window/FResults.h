#pragma once

#include <QWidget>
#include <memory>

class QCloseEvent;
class QShowEvent;
class QLineEdit;
class QPushButton;

namespace varnel {
class GenerateScripts;
class WindowServices;
}  // namespace varnel

namespace window {

class HorizontalLine;
class ResultsGrid;
class ResultsGridModel;
class RunFactory;
class StatusLabel;

//! The generator window: server and database boxes, Generate and Close/Stop, the status and the
//! grid of the last run's results. Its two click handlers are its only behaviour; every child
//! carries its control name as object name.
class FResults : public QWidget {
public:
    //! `runs` and `services` must outlive the window. The window is laid out with its defaults
    //! (server: this machine's host name, database "pubs") and centred on the primary screen.
    FResults(RunFactory& runs, varnel::WindowServices& services, QWidget* parent = nullptr);
    ~FResults() override;

    //! The server name that the Server box shows at start: this machine's host name.
    static QString DefaultServerName();

protected:
    //! A close offered by the desktop acts as Close when idle; while Generate is under way it is
    //! refused, and during a run it first acts as Stop.
    void closeEvent(QCloseEvent* event) override;
    //! Centres the window on the primary screen when it is first shown.
    void showEvent(QShowEvent* event) override;

private:
    void cmdGenerate_Click();
    void cmdClose_Click();
    void GenerateFailed(const std::string& description);
    void PressDefault();
    void PressCancel();

    RunFactory& runs_;
    varnel::WindowServices& services_;
    std::shared_ptr<varnel::GenerateScripts> objRun_;
    // True from the start of the Generate handler to its end, including its nested event pumps.
    bool generating_ = false;
    bool centred_ = false;

    ResultsGridModel* model_;
    ResultsGrid* grdResults_;
    HorizontalLine* line1_;
    QLineEdit* txtServer_;
    QLineEdit* txtDatabase_;
    StatusLabel* lblStatus_;
    QPushButton* cmdGenerate_;
    QPushButton* cmdClose_;
};

}  // namespace window
