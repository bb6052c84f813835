/*
 * Builds a window with three channel groups (ntfy, mail and webhook); each group has its fields, a
 * test button and a label for the last send's outcome, and below them sit a minimum-drop spin box
 * and a problem label. The constructor builds the controls, loads the saved settings into them
 * while loading_ holds back saves, and then shows each row's outcome. Leaving a field or changing
 * the drop saves every field at once through RemoteAlerts::apply. The mail password goes to the
 * secret store instead, and signals from RemoteAlerts and its secrets refresh the outcomes and the
 * password field.
 */
#include "gui/alert_settings_window.h"

#include "core/alert_settings.h"
#include "core/error_boundary.h"
#include "watch/remote_alerts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace quarn {

namespace {

// The channel whose password the window asks for.
const QString kMailKey = QStringLiteral("email");

} // namespace

AlertSettingsWindow::AlertSettingsWindow(RemoteAlerts &alerts, std::function<RemoteAlert()> testAlert, QWidget *parent)
    : QWidget(parent, Qt::Window), alerts_(&alerts), testAlert_(std::move(testAlert))
{
    // The order matters: loadSettings writes into the fields and walks rows_, and both only exist
    // after buildControls.
    buildControls();
    loadSettings();
    connect(alerts_, &RemoteAlerts::sendRecorded, this,
            [this](const QString &key) { RunGuarded("show a send's outcome", [&] { showOutcome(key); }); });
    // The secret service answers later, to the watch; the watch tells this
    // window, and only while both are there.
    connect(&alerts_->secrets(), &ChannelSecrets::changed, this,
            [this](const QString &key) { RunGuarded("show the password's state", [&] { showSecret(key); }); });
    // This shows the state known right now; the answer to the read below arrives later through
    // ChannelSecrets::changed and reaches showSecret again.
    showSecret(kMailKey);
    // A secret service may have started since the watch last asked.
    alerts_->secrets().read(kMailKey);
}

AlertSettingsWindow::~AlertSettingsWindow()
{
    // The fields go after this window's own part is gone, and a field that
    // loses the focus as it goes reports its editing finished: that must no
    // longer reach a window that is half destroyed.
    for (QWidget *field : findChildren<QWidget *>())
        field->disconnect(this);
}

// Every field made here saves all settings when it finishes editing, so a field needs no save
// wiring of its own.
QLineEdit *AlertSettingsWindow::addField(const char *objectName, const QString &accessibleName,
                                         const QString &placeholder)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    edit->setPlaceholderText(placeholder);
    connect(edit, &QLineEdit::editingFinished, this,
            [this] { RunGuarded("save alert settings", [this] { saveSettings(); }); });
    return edit;
}

void AlertSettingsWindow::buildControls()
{
    setObjectName("frmAlertSettings");
    setWindowTitle(QStringLiteral("提醒方式"));
    setAccessibleName(QStringLiteral("提醒方式"));

    ntfyAddress_ = addField("txtNtfyAddress", QStringLiteral("ntfy 地址"), QStringLiteral("https://ntfy.sh/我的主题"));
    mailServer_ = addField("txtMailServer", QStringLiteral("邮件服务器"), QStringLiteral("smtp.example.com"));
    // The port is a spin box, not a line edit, so it is wired to save by hand, the same way
    // addField does it; its range keeps the port within 1..65535.
    mailPort_ = new QSpinBox(this);
    mailPort_->setObjectName("spnMailPort");
    mailPort_->setAccessibleName(QStringLiteral("邮件端口"));
    mailPort_->setRange(1, 65535);
    mailPort_->setToolTip(QStringLiteral("587：STARTTLS；465：一开始就加密 (TLS)"));
    connect(mailPort_, &QSpinBox::editingFinished, this,
            [this] { RunGuarded("save alert settings", [this] { saveSettings(); }); });
    mailUser_ = addField("txtMailUser", QStringLiteral("邮件用户"), QString());
    // The password goes to the desktop's secret service as the field is
    // left, and the field empties: it is never kept in the settings file,
    // nor read back into the window.
    mailPassword_ = new QLineEdit(this);
    mailPassword_->setObjectName("txtMailPassword");
    mailPassword_->setAccessibleName(QStringLiteral("邮件密码"));
    mailPassword_->setEchoMode(QLineEdit::Password);
    mailPassword_->setToolTip(
        QStringLiteral("密码只保存在桌面的密码保管服务（Secret Service）中，不写入任何文件；输入新密码可以替换它"));
    connect(mailPassword_, &QLineEdit::editingFinished, this,
            [this] { RunGuarded("store the mail password", [this] { storePassword(); }); });
    mailSecretProblem_ = new QLabel(this);
    mailSecretProblem_->setObjectName("lblMailSecret");
    mailSecretProblem_->setAccessibleName(QStringLiteral("邮件密码保存"));
    mailSecretProblem_->setStyleSheet(QStringLiteral("color: #FF0000;"));
    mailSecretProblem_->setWordWrap(true);
    mailSecretProblem_->setVisible(false);
    mailRecipient_ = addField("txtMailRecipient", QStringLiteral("收件人"), QStringLiteral("me@example.com"));
    webhookAddress_ =
        addField("txtWebhookAddress", QStringLiteral("Webhook 地址"), QStringLiteral("https://example.com/hook"));

    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("提醒时除了弹出窗口，还可以发到手机或邮箱。不填的方式不发送。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    // rows_ keeps this order, so the groups appear top to bottom as ntfy, mail, webhook; the mail
    // group's note is the secret-problem label, not a clear-text note.
    rows_ << addRow("ntfy", QStringLiteral("ntfy"), {ntfyAddress_},
                    addInTheClearNote(ntfyAddress_, "lblInTheClear_ntfy"));
    rows_ << addRow(kMailKey, QStringLiteral("邮件"),
                    {mailServer_, mailPort_, mailUser_, mailPassword_, mailRecipient_}, mailSecretProblem_);
    rows_ << addRow("webhook", QStringLiteral("Webhook"), {webhookAddress_},
                    addInTheClearNote(webhookAddress_, "lblInTheClear_webhook"));
    // outcome's parent is the row's group box (see addRow), so this adds the whole group to the
    // layout.
    for (const ChannelRow &row : std::as_const(rows_))
        layout->addWidget(row.outcome->parentWidget());

    minimumDrop_ = new QSpinBox(this);
    minimumDrop_->setObjectName("spnMinimumDrop");
    minimumDrop_->setAccessibleName(QStringLiteral("最小降价"));
    minimumDrop_->setRange(0, 100000);
    minimumDrop_->setSuffix(QStringLiteral(" 元"));
    minimumDrop_->setToolTip(QStringLiteral("比上次发出的提醒至少再便宜这么多，才再发一次提醒；0：每次提醒都发"));
    // valueChanged fires on every step or keystroke, not only when editing ends, so each change
    // saves; loading_ stops the setValue in loadSettings from saving.
    connect(minimumDrop_, &QSpinBox::valueChanged, this,
            [this] { RunGuarded("save alert settings", [this] { saveSettings(); }); });
    auto *dropRow = new QFormLayout;
    dropRow->addRow(QStringLiteral("最小降价："), minimumDrop_);
    layout->addLayout(dropRow);

    problem_ = new QLabel(this);
    problem_->setObjectName("lblAlertSettingsProblem");
    problem_->setStyleSheet(QStringLiteral("color: #FF0000;"));
    problem_->setWordWrap(true);
    problem_->setVisible(false);
    layout->addWidget(problem_);
    layout->addStretch(1);
    // Wide enough for an address and a row's outcome on one line each.
    resize(std::max(sizeHint().width(), 480), sizeHint().height());
}

// The note starts hidden and follows the address as it changes, including the setText in
// loadSettings, so a saved address that travels in the clear shows its note as soon as the window
// opens.
QLabel *AlertSettingsWindow::addInTheClearNote(QLineEdit *address, const char *objectName)
{
    auto *note = new QLabel(InTheClearText(), this);
    note->setObjectName(objectName);
    note->setAccessibleName(QStringLiteral("明文传输"));
    note->setWordWrap(true);
    note->setVisible(false);
    connect(address, &QLineEdit::textChanged, note, [note](const QString &text) {
        RunGuarded("show whether alerts travel in the clear", [&] { note->setVisible(TravelsInTheClear(text)); });
    });
    return note;
}

// The group box owns the button and the label; the click handler captures a copy of the row, which
// holds only the key and these two pointers.
AlertSettingsWindow::ChannelRow AlertSettingsWindow::addRow(const QString &key, const QString &title,
                                                            const QList<QWidget *> &fields, QWidget *note)
{
    auto *box = new QGroupBox(title, this);
    box->setObjectName(QStringLiteral("grpAlert_") + key);
    auto *form = new QFormLayout(box);
    for (QWidget *field : fields)
        form->addRow(field->accessibleName() + QStringLiteral("："), field);
    if (note)
        form->addRow(note);

    ChannelRow row;
    row.key = key;
    row.testButton = new QPushButton(QStringLiteral("发送测试提醒"), box);
    row.testButton->setObjectName(QStringLiteral("cmdTest_") + key);
    row.testButton->setAccessibleName(QStringLiteral("发送测试提醒：") + title);
    row.outcome = new QLabel(box);
    row.outcome->setObjectName(QStringLiteral("lblOutcome_") + key);
    row.outcome->setWordWrap(true);
    row.outcome->setAccessibleDescription(QStringLiteral("上次发送的结果"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(row.testButton);
    bottom->addWidget(row.outcome, 1);
    form->addRow(bottom);
    connect(row.testButton, &QPushButton::clicked, this,
            [this, row] { RunGuarded("send a test alert", [&] { sendTest(row); }); });
    return row;
}

void AlertSettingsWindow::loadSettings()
{
    if (!alerts_)
        return;
    // setValue on minimumDrop_ emits valueChanged, and that would save a half-filled form; the
    // flag makes saveSettings return until every field holds its saved value.
    loading_ = true;
    const AlertSettings s = alerts_->settingsFile().load();
    ntfyAddress_->setText(s.ntfyAddress);
    mailServer_->setText(s.mailServer);
    mailPort_->setValue(s.mailPort);
    mailUser_->setText(s.mailUser);
    mailRecipient_->setText(s.mailRecipient);
    webhookAddress_->setText(s.webhookAddress);
    minimumDrop_->setValue(s.minimumDrop);
    // A long address shows its start, where its server is.
    for (QLineEdit *edit : {ntfyAddress_, mailServer_, mailUser_, mailRecipient_, webhookAddress_})
        edit->setCursorPosition(0);
    loading_ = false;
    // Each row's outcome and test button are set only after loading has finished.
    for (const ChannelRow &row : std::as_const(rows_))
        showOutcome(row.key);
}

// Every save rebuilds the whole AlertSettings from all the fields, so any one field's change
// writes them all; the text fields are trimmed first.
void AlertSettingsWindow::saveSettings()
{
    if (!alerts_)
        return;
    if (loading_)
        return;
    AlertSettings s;
    s.ntfyAddress = ntfyAddress_->text().trimmed();
    s.mailServer = mailServer_->text().trimmed();
    s.mailPort = mailPort_->value();
    s.mailUser = mailUser_->text().trimmed();
    s.mailRecipient = mailRecipient_->text().trimmed();
    s.webhookAddress = webhookAddress_->text().trimmed();
    s.minimumDrop = minimumDrop_->value();
    // When apply reports a problem, its text shows under the settings, and a later save that
    // succeeds hides it again.
    const Outcome saved = alerts_->apply(s);
    problem_->setText(saved.problem);
    problem_->setVisible(!saved.ok());
}

void AlertSettingsWindow::sendTest(const ChannelRow &row)
{
    if (!alerts_)
        return;
    // What was typed counts, even if the field still has the focus; a test
    // by e-mail waits for a password on its way to the secret service.
    saveSettings();
    // The password is stored before the send, so a password still typed in the field goes with
    // this test.
    if (row.key == kMailKey)
        storePassword();
    // This text stays until sendRecorded for this key reaches showOutcome.
    row.outcome->setText(QStringLiteral("正在发送……"));
    alerts_->sendTest(row.key, testAlert_());
}

void AlertSettingsWindow::storePassword()
{
    // An empty field does nothing, so leaving the field blank keeps the stored password.
    if (!alerts_ || mailPassword_->text().isEmpty())
        return;
    const QString password = mailPassword_->text();
    // The field is cleared before the hand-off, so the typed password does not stay in the window.
    mailPassword_->clear();
    alerts_->secrets().store(kMailKey, password);
}

void AlertSettingsWindow::showSecret(const QString &key)
{
    if (!alerts_ || key != kMailKey)
        return;
    using State = ChannelSecrets::State;
    AlertDispatcher *dispatcher = alerts_->dispatcher();
    // offered means the dispatcher has a mail channel; without one, the password field and the
    // mail test button stay disabled whatever the secret's state.
    const bool offered = dispatcher && dispatcher->channel(kMailKey);
    const ChannelSecrets::Status status = alerts_->secrets().status(kMailKey);
    const bool unavailable = status.state == State::Unavailable;
    mailPassword_->setEnabled(offered && !unavailable);
    // Kept shows "已保存" and Asking shows "请稍候……"; every other state leaves the placeholder empty.
    mailPassword_->setPlaceholderText(status.state == State::Kept     ? QStringLiteral("已保存")
                                      : status.state == State::Asking ? QStringLiteral("请稍候……")
                                                                      : QString());
    // The problem text shows only when the channel is offered and the secret service is
    // unavailable.
    mailSecretProblem_->setText(offered && unavailable ? status.problem : QString());
    mailSecretProblem_->setVisible(offered && unavailable);
    // The mail row's test button follows the same rule as the password field.
    for (const ChannelRow &row : std::as_const(rows_))
        if (row.key == kMailKey)
            row.testButton->setEnabled(offered && !unavailable);
}

void AlertSettingsWindow::showOutcome(const QString &key)
{
    if (!alerts_)
        return;
    for (const ChannelRow &row : std::as_const(rows_)) {
        if (row.key != key)
            continue;
        AlertDispatcher *dispatcher = alerts_->dispatcher();
        AlertChannel *channel = dispatcher ? dispatcher->channel(key) : nullptr;
        // Every row's channel is one the program has.
        row.testButton->setEnabled(
            channel != nullptr &&
            !(channel->takesSecret() && alerts_->secrets().status(key).state == ChannelSecrets::State::Unavailable));
        // The last outcome comes from the settings file, so it survives a restart; a channel with
        // no recorded send reads "还没有发送过".
        const std::optional<SendOutcome> last = alerts_->settingsFile().sendOutcome(key);
        row.outcome->setText(last ? SendOutcomeText(*last) : QStringLiteral("还没有发送过"));
    }
}

} // namespace quarn
