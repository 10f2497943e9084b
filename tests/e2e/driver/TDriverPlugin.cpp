// A Qt generic plugin that the end-to-end test loads into the real programs
// (QT_QPA_GENERIC_PLUGINS=torvanedriver with QT_PLUGIN_PATH naming its
// folder): it connects to the test's local server named by TORVANE_E2E_DRIVER
// and carries out the test's commands on the program's own widgets, on the
// main thread, the way a user's clicks arrive. It is test code only; the
// programs know nothing of it.
//
// Protocol: one JSON object per line each way. The plugin first sends
// {"hello": <program file name>, "pid": <pid>}; then every command
// {"cmd": ..., ...} gets one answer {"ok": true, ...} or {"ok": false,
// "error": ...}, in order. Widgets are named by a selector {"class", "name",
// "within" (a class some ancestor has), "index", "hidden" (also widgets that
// are not visible)}.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <functional>

namespace {

bool matches(QWidget* widget, const QJsonObject& selector)
{
    const QString className = selector.value(QStringLiteral("class")).toString();
    if (!className.isEmpty() && !widget->inherits(className.toLatin1().constData())) {
        return false;
    }
    const QString name = selector.value(QStringLiteral("name")).toString();
    if (!name.isEmpty() && widget->objectName() != name) {
        return false;
    }
    const QString within = selector.value(QStringLiteral("within")).toString();
    if (!within.isEmpty()) {
        QWidget* ancestor = widget->parentWidget();
        while (ancestor && !ancestor->inherits(within.toLatin1().constData())) {
            ancestor = ancestor->parentWidget();
        }
        if (!ancestor) {
            return false;
        }
    }
    return selector.value(QStringLiteral("hidden")).toBool() || widget->isVisible();
}

// Every widget that fits the selector: the modal widget's tree first, then the
// other top-level windows', each in creation order.
QList<QWidget*> findAll(const QJsonObject& selector)
{
    QList<QWidget*> roots;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        roots << modal;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!roots.contains(top)) {
            roots << top;
        }
    }
    QList<QWidget*> found;
    for (QWidget* root : qAsConst(roots)) {
        if (matches(root, selector)) {
            found << root;
        }
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if (matches(child, selector)) {
                found << child;
            }
        }
    }
    return found;
}

QWidget* findOne(const QJsonObject& selector)
{
    const QList<QWidget*> all = findAll(selector);
    const int index = selector.value(QStringLiteral("index")).toInt();
    return all.value(index);
}

QJsonValue propertyValue(QObject* object, const QString& name)
{
    const QVariant value = object->property(name.toLatin1().constData());
    if (value.canConvert<QUrl>() && value.type() == QVariant::Url) {
        return value.toUrl().toString();
    }
    return QJsonValue::fromVariant(value);
}

class TDriver : public QObject
{
public:
    explicit TDriver(const QString& serverPath)
    {
        m_socket.connectToServer(serverPath);
        if (!m_socket.waitForConnected(5000)) {
            qWarning("e2e driver: cannot reach %s", qPrintable(serverPath));
            return;
        }
        connect(&m_socket, &QLocalSocket::readyRead, this, &TDriver::onReadyRead);
        send({{QStringLiteral("hello"), QFileInfo(QCoreApplication::applicationFilePath()).fileName()},
              {QStringLiteral("pid"), static_cast<int>(::getpid())}});
        m_socket.waitForBytesWritten(5000);
    }

private:
    void send(const QJsonObject& object)
    {
        m_socket.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
    }

    void onReadyRead()
    {
        while (m_socket.canReadLine()) {
            const QJsonObject command = QJsonDocument::fromJson(m_socket.readLine()).object();
            QJsonObject answer;
            QString error;
            if (run(command, answer, error)) {
                answer.insert(QStringLiteral("ok"), true);
            } else {
                answer = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
            }
            send(answer);
        }
    }

    // Work that may open a modal dialog runs after the answer has gone, so
    // the dialog's event loop does not sit inside this socket's handler.
    static void later(std::function<void()> work) { QTimer::singleShot(0, qApp, std::move(work)); }

    bool run(const QJsonObject& command, QJsonObject& answer, QString& error)
    {
        const QString cmd = command.value(QStringLiteral("cmd")).toString();
        const QJsonObject selector = command.value(QStringLiteral("selector")).toObject();
        if (cmd == QLatin1String("list")) {
            // The named properties of every widget that fits.
            QJsonArray rows;
            for (QWidget* widget : findAll(selector)) {
                QJsonObject row{{QStringLiteral("class"), widget->metaObject()->className()},
                                {QStringLiteral("name"), widget->objectName()}};
                for (const QJsonValue& name : command.value(QStringLiteral("props")).toArray()) {
                    row.insert(name.toString(), propertyValue(widget, name.toString()));
                }
                rows << row;
            }
            answer.insert(QStringLiteral("widgets"), rows);
            return true;
        }
        QWidget* widget = nullptr;
        if (!selector.isEmpty()) {
            widget = findOne(selector);
            if (!widget) {
                error = QStringLiteral("no widget fits %1")
                            .arg(QString::fromUtf8(QJsonDocument(selector).toJson(QJsonDocument::Compact)));
                return false;
            }
        }
        if (cmd == QLatin1String("click")) {
            QPointer<QWidget> target = widget;
            later([target] {
                if (target) {
                    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
                }
            });
            return true;
        }
        if (cmd == QLatin1String("set")) {
            // Writes a property as the program's own code would, e.g. a web
            // view's "url", where a "javascript:" address runs in its page.
            const QString name = command.value(QStringLiteral("prop")).toString();
            if (!widget || !widget->setProperty(name.toLatin1().constData(),
                                                command.value(QStringLiteral("value")).toVariant())) {
                error = QStringLiteral("cannot set \"%1\"").arg(name);
                return false;
            }
            return true;
        }
        if (cmd == QLatin1String("grab")) {
            // What the X server shows of the widget's window, so content that
            // another process or the GPU draws is in the picture too.
            QWidget* window = widget ? widget->window() : nullptr;
            QScreen* screen = QGuiApplication::primaryScreen();
            const QPixmap picture = window ? screen->grabWindow(window->winId()) : screen->grabWindow(0);
            const QString file = command.value(QStringLiteral("file")).toString();
            if (picture.isNull() || !picture.save(file)) {
                error = QStringLiteral("cannot save %1").arg(file);
                return false;
            }
            answer.insert(QStringLiteral("width"), picture.width());
            answer.insert(QStringLiteral("height"), picture.height());
            return true;
        }
        if (cmd == QLatin1String("chooseFile")) {
            // The open-file dialog that is up: the path is typed into its
            // file name field and the dialog accepted, as with the Enter key.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!field) {
                error = QStringLiteral("no file dialog is open");
                return false;
            }
            field->setText(command.value(QStringLiteral("path")).toString());
            QPointer<QFileDialog> target = dialog;
            later([target] {
                if (target) {
                    QMetaObject::invokeMethod(target, "accept");
                }
            });
            return true;
        }
        if (cmd == QLatin1String("dismiss")) {
            // The modal dialog that is up is cancelled, as with the Escape key.
            QPointer<QWidget> target = QApplication::activeModalWidget();
            if (!qobject_cast<QDialog*>(target)) {
                error = QStringLiteral("no dialog is open");
                return false;
            }
            later([target] {
                if (target) {
                    QMetaObject::invokeMethod(target, "reject");
                }
            });
            return true;
        }
        if (cmd == QLatin1String("swap")) {
            // Puts `to` where `selector` stands in the layout named "layout".
            auto* layout =
                widget->window()->findChild<QLayout*>(command.value(QStringLiteral("layout")).toString());
            QWidget* to = findOne(command.value(QStringLiteral("to")).toObject());
            // The layout hands back the item that held `selector`; it is ours.
            QLayoutItem* released = layout && to ? layout->replaceWidget(widget, to) : nullptr;
            if (!released) {
                error = QStringLiteral("cannot swap the widgets");
                return false;
            }
            delete released;
            widget->hide();
            to->show();
            return true;
        }
        error = QStringLiteral("unknown command \"%1\"").arg(cmd);
        return false;
    }

    QLocalSocket m_socket;
};

} // namespace

class TDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")

public:
    QObject* create(const QString& key, const QString& parameters) override
    {
        Q_UNUSED(key)
        Q_UNUSED(parameters)
        const QString server = qEnvironmentVariable("TORVANE_E2E_DRIVER");
        const QStringList programs =
            qEnvironmentVariable("TORVANE_E2E_DRIVER_PROGRAMS").split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (server.isEmpty() || !programs.contains(program)) {
            return nullptr;
        }
        return new TDriver(server);
    }
};

#include "TDriverPlugin.moc"
