/*
 * Sends desktop notifications as asynchronous Notify calls on the given bus, with the program's
 * desktop entry and its icon's pixels as hints. When the bus is down or a call fails, the
 * notification goes to the fallback set by setFallback instead. Each id the service returns goes
 * into shown_, and its own button's command into actions_. ActionInvoked signals then run that
 * command or the activation handler, and NotificationClosed forgets the id.
 */
#include "gui/desktop_notifications.h"

#include "core/app_identity.h"
#include "core/error_boundary.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>

namespace quarn {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// The key of a notification's own button.
const QString kOwnAction = QStringLiteral("quarn-action");
// A service that takes longer than this is taken for none.
constexpr int kReplyTimeoutMs = 5000;
// QIcon::pixmap may return a smaller pixmap than asked for, so ImageOf takes the width and height
// from the image itself.
constexpr int kImageSize = 48;

} // namespace

// The "image-data" hint, (iiibiiay): the icon's pixels, so that the program's
// own icon shows even where it is not installed in the icon theme.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    // These three keep their defaults in ImageOf: they describe the RGBA8888 pixels it converts
    // to, one byte for each of four channels.
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

// The fields go out in the order of the (iiibiiay) signature; the server reads them by position,
// so reordering them breaks the hint.
QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.data;
    argument.endStructure();
    return argument;
}

} // namespace quarn

// QVariant::fromValue in send and qDBusRegisterMetaType both need the type declared here.
Q_DECLARE_METATYPE(quarn::NotificationImage)

namespace quarn {

namespace {

std::optional<NotificationImage> ImageOf(const QIcon &icon)
{
    const QImage pixels = icon.pixmap(kImageSize, kImageSize).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (pixels.isNull())
        return std::nullopt;
    NotificationImage image;
    image.width = pixels.width();
    image.height = pixels.height();
    // Rows may be padded, so the stride comes from the image: 48 pixels × 4 bytes gives 192 bytes
    // per row, or more with padding.
    image.rowStride = int(pixels.bytesPerLine());
    // sizeInBytes is height × stride, so the padding is copied too, as rowStride expects.
    image.data = QByteArray(reinterpret_cast<const char *>(pixels.constBits()), pixels.sizeInBytes());
    return image;
}

} // namespace

DBusNotifier::DBusNotifier(const QIcon &icon, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus), icon_(icon)
{
    // Must come before the first image-data hint is marshalled in send.
    qDBusRegisterMetaType<NotificationImage>();
    // From any sender: naming the service would make Qt look up its owner
    // with a call that waits. Our own ids tell our notifications apart.
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
}

void DBusNotifier::notify(const QString &summary, const QString &body)
{
    send(summary, body, QString(), {});
}

void DBusNotifier::notifyWithAction(const QString &summary, const QString &body, const QString &actionText,
                                    std::function<void()> action)
{
    send(summary, body, actionText, std::move(action));
}

void DBusNotifier::send(const QString &summary, const QString &body, const QString &actionText,
                        std::function<void()> action)
{
    // Without a connection, no call is tried; the fallback shows it at once.
    if (!bus_.isConnected())
        return fallBack(summary, body);

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kAppId);
    if (const auto image = ImageOf(icon_))
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(*image));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Actions are key and label pairs. Every notification carries the default action, so a click
    // on its body reaches handler_.
    QStringList actions{kDefaultAction, QStringLiteral("打开 Quarn")};
    if (action)
        actions << kOwnAction << actionText;
    // Notify's arguments by position: replaces id 0 asks for a new notification, and an expiry of
    // -1 leaves the timeout to the server.
    call << QStringLiteral("Quarn") << uint(0) << kAppId << summary << body << actions << hints << int(-1);
    // The watcher is parented to the notifier, so a pending call ends with it.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReplyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body, action = std::move(action)](QDBusPendingCallWatcher *done) {
                RunGuarded("take the notification service's answer", [&] {
                    const QDBusPendingReply<uint> reply = *done;
                    if (reply.isError()) {
                        fallBack(summary, body);
                        return;
                    }
                    // Only ids recorded here are acted on; signals about other programs'
                    // notifications are dropped in onActionInvoked.
                    shown_.insert(reply.value());
                    if (action)
                        actions_.insert(reply.value(), action);
                });
                // Outside the guarded block, so the watcher is released on both the error path and
                // the success path.
                done->deleteLater();
            });
}

void DBusNotifier::setActivationHandler(std::function<void()> handler)
{
    handler_ = std::move(handler);
}

void DBusNotifier::setFallback(std::function<void(const QString &, const QString &)> fallback)
{
    fallback_ = std::move(fallback);
}

// Unknown ids do nothing. The own button runs only if a command was stored, and the default action
// only if a handler is set; any other key is ignored.
void DBusNotifier::onActionInvoked(uint id, const QString &action)
{
    if (!shown_.contains(id))
        return;
    if (action == kOwnAction && actions_.contains(id))
        RunGuarded("answer a notification's button", actions_.value(id));
    else if (action == kDefaultAction && handler_)
        RunGuarded("answer a click on a notification", handler_);
}

// Any close reason forgets the id and its command, so neither set grows with each notification.
void DBusNotifier::onNotificationClosed(uint id, uint)
{
    shown_.remove(id);
    actions_.remove(id);
}

void DBusNotifier::fallBack(const QString &summary, const QString &body)
{
    // With no fallback set, the notification is dropped silently.
    if (fallback_)
        RunGuarded("show the notification elsewhere", [&] { fallback_(summary, body); });
}

} // namespace quarn
