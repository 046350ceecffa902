#include "window/FResults.h"

#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHostInfo>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <algorithm>
#include <exception>

#include "generator/GenerateScripts.h"
#include "generator/WindowServices.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "window/HorizontalLine.h"
#include "window/ResultsGrid.h"
#include "window/ResultsGridModel.h"
#include "window/RunFactory.h"
#include "window/StatusLabel.h"
#include "window/WindowFonts.h"

// The icon's two hand-drawn 16-colour images, compiled in as XPM arrays.
#include "window/icons/varnel-16.xpm"
#include "window/icons/varnel-32.xpm"

namespace window {
namespace {

constexpr int kClientWidth = 744;
constexpr int kClientHeight = 493;

const QString kStop = QStringLiteral("Stop");
const QString kClose = QStringLiteral("Close");

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& where) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = SansFont(8.25, true);
    // The fallback font is wider than the one the layout was drawn for; narrow it rather than
    // cut the caption or move the controls.
    const int needed = QFontMetrics(font).horizontalAdvance(text);
    if (needed > where.width()) {
        font.setStretch(std::max(50, where.width() * 100 / needed));
    }
    label->setFont(font);
    label->setGeometry(where);
    return label;
}

QLineEdit* MakeTextBox(QWidget* parent, const char* name, const QString& text, const QRect& where) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(where);
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text,
                        const QRect& where) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(where);
    // Enter and Esc are the window's, not the focused button's.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

FResults::FResults(RunFactory& runs, varnel::WindowServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      runs_(runs),
      services_(services) {
    setObjectName(QStringLiteral("FResults"));
    setWindowTitle(QStringLiteral("Stored Procedure Generator"));
    QIcon icon;
    icon.addPixmap(QPixmap(varnel_16_xpm));
    icon.addPixmap(QPixmap(varnel_32_xpm));
    setWindowIcon(icon);
    setFont(SansFont(8.25, false));
    setFixedSize(kClientWidth, kClientHeight);

    model_ = new ResultsGridModel(this);
    grdResults_ = new ResultsGrid(model_, this);
    grdResults_->setObjectName(QStringLiteral("grdResults"));
    grdResults_->setGeometry(0, 0, kClientWidth, 433);

    line1_ = new HorizontalLine(this);
    line1_->setObjectName(QStringLiteral("Line1"));
    line1_->setGeometry(0, 440, kClientWidth, 1);

    MakeLabel(this, "lblServer", QStringLiteral("Server:"), QRect(8, 449, 49, 17));
    txtServer_ = MakeTextBox(this, "txtServer", DefaultServerName(), QRect(72, 448, 201, 19));
    MakeLabel(this, "lblDatabase", QStringLiteral("Database:"), QRect(8, 473, 57, 17));
    txtDatabase_ =
        MakeTextBox(this, "txtDatabase", QStringLiteral("pubs"), QRect(72, 472, 201, 19));

    lblStatus_ = new StatusLabel(567, 456, 24, 7, this);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setFont(SansFont(13.5, true));

    cmdGenerate_ =
        MakeButton(this, "cmdGenerate", QStringLiteral("Generate"), QRect(584, 456, 89, 33));
    cmdGenerate_->setDefault(true);
    cmdClose_ = MakeButton(this, "cmdClose", kClose, QRect(680, 456, 57, 33));

    setTabOrder(grdResults_, cmdGenerate_);
    setTabOrder(cmdGenerate_, cmdClose_);
    setTabOrder(cmdClose_, txtServer_);
    setTabOrder(txtServer_, txtDatabase_);
    grdResults_->setFocus();

    connect(cmdGenerate_, &QPushButton::clicked, this, [this] { cmdGenerate_Click(); });
    connect(cmdClose_, &QPushButton::clicked, this, [this] { cmdClose_Click(); });

    // The default and cancel roles: Enter and Esc act on the window, whichever child has focus.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] { PressDefault(); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { PressCancel(); });
}

FResults::~FResults() = default;

void FResults::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centred once, when the frame that the desktop adds is known.
    if (centred_) {
        return;
    }
    centred_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = frameGeometry();
        move(area.x() + (area.width() - frame.width()) / 2,
             area.y() + (area.height() - frame.height()) / 2);
    }
}

QString FResults::DefaultServerName() {
    return QHostInfo::localHostName();
}

void FResults::PressDefault() {
    if (cmdGenerate_->isEnabled()) {
        cmdGenerate_->click();
    }
}

void FResults::PressCancel() {
    if (cmdClose_->isEnabled()) {
        cmdClose_->click();
    }
}

void FResults::cmdGenerate_Click() {
    // Generate is disabled while a run is under way; this also holds for a programmatic click.
    if (generating_) {
        return;
    }
    generating_ = true;
    try {
        objRun_ = runs_.NewRun(services_);
        if (!objRun_) {
            throw platform::Error(platform::errors::kObjectNotSetNumber,
                                  "The generation run could not be created.");
        }
        model_->Bind(objRun_->Results());
        lblStatus_->SetTextColour(QColor(255, 255, 0));
        lblStatus_->SetText(QStringLiteral("Working"));
        // Input handled while the status is painted must neither start a second run nor end
        // the program, so both commands wait until the run has begun.
        cmdGenerate_->setEnabled(false);
        cmdClose_->setEnabled(false);
        services_.DoEvents();
        cmdClose_->setText(kStop);
        cmdClose_->setEnabled(true);
        const std::string server = txtServer_->text().toStdString();
        const std::string database = txtDatabase_->text().toStdString();
        // The Stop handler may clear objRun_ meanwhile; the run keeps itself alive until
        // Execute returns.
        const bool finished = objRun_->Execute(server, database);
        if (finished) {
            lblStatus_->SetTextColour(QColor(0, 255, 0));
            lblStatus_->SetText(QStringLiteral("Done"));
        } else {
            lblStatus_->SetTextColour(QColor(255, 0, 0));
            lblStatus_->SetText(QStringLiteral("Stopped"));
        }
        cmdGenerate_->setEnabled(true);
        cmdClose_->setText(kClose);
        objRun_.reset();
        services_.Beep();
    } catch (const std::exception& error) {
        GenerateFailed(error.what());
    } catch (...) {
        GenerateFailed("An unknown error ended the generation.");
    }
    generating_ = false;
}

void FResults::GenerateFailed(const std::string& description) {
    objRun_.reset();
    lblStatus_->SetText(QStringLiteral("Error"));
    try {
        services_.ShowMessage(description, "Error");
    } catch (...) {
        // Nothing is left to report to: the status already says "Error".
    }
    cmdGenerate_->setEnabled(true);
    cmdClose_->setText(kClose);
    cmdClose_->setEnabled(true);
}

void FResults::cmdClose_Click() {
    if (cmdClose_->text() != kStop) {
        close();
        return;
    }
    // A second Stop in the same pause finds the run already released.
    if (objRun_) {
        objRun_->StopGeneration();
        objRun_.reset();
    }
}

void FResults::closeEvent(QCloseEvent* event) {
    if (!generating_) {
        event->accept();
        return;
    }
    if (cmdClose_->text() == kStop) {
        cmdClose_Click();
    }
    event->ignore();
}

}  // namespace window
