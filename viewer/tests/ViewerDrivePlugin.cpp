// A Qt generic plugin that drives an OkuViewer process from outside, for tests of the program as it
// travels on a disc: loaded into the real program (QT_QPA_GENERIC_PLUGINS=okuviewerdrive), it opens the
// leaf folder OKU_DRIVE_LEAF through the window's own buttons and file dialog, waits for the first
// frame, saves the window to OKU_DRIVE_SHOT and presses Exit. Reaches the window only through Qt
// (object names are the control numbers), so the program carries nothing for it.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kFrameTime = 1502, kOpen = 1508, kMode = 1511, kExit = 1512;

QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("CViewerDlg")) return w;
    return nullptr;
}

template <class T>
T* Control(QWidget* window, int id) {
    return window->findChild<T*>(QString::number(id));
}

QFileDialog* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

class Driver : public QObject {
public:
    Driver() {
        m_Timer.setInterval(100);
        connect(&m_Timer, &QTimer::timeout, this, [this] { Step(); });
        m_Timer.start();
    }

private:
    void Fail(const char* why) {
        std::fprintf(stderr, "okuviewerdrive: %s\n", why);
        std::_Exit(3);
    }

    void Step() {
        if (++m_nTicks > 1200) Fail("no frame within two minutes");
        QWidget* window = MainWindow();
        if (!window) return;
        if (std::getenv("OKU_DRIVE_TRACE")) std::fprintf(stderr, "okuviewerdrive: state %d\n", m_nState);
        switch (m_nState) {
            case 0:  // the leaf chooser is the folder dialog of the backup mode
                Control<QAbstractButton>(window, kOpen)->click();
                m_nState = 1;
                return;
            case 1: {
                QFileDialog* dialog = OpenDialog();
                if (!dialog) return;
                if (dialog->fileMode() != QFileDialog::Directory) {
                    dialog->reject();
                    Control<QAbstractButton>(window, kMode)->click();
                    m_nState = 0;
                    return;
                }
                const QString leaf = QString::fromLocal8Bit(std::getenv("OKU_DRIVE_LEAF"));
                // A folder dialog with nothing chosen answers the folder it shows.
                dialog->setDirectory(leaf);
                if (std::getenv("OKU_DRIVE_TRACE"))
                    std::fprintf(stderr, "okuviewerdrive: chose %s\n",
                                 qPrintable(dialog->selectedFiles().join(",")));
                QMetaObject::invokeMethod(dialog, "accept");
                m_nState = 2;
                return;
            }
            case 2: {
                auto* time = Control<QLineEdit>(window, kFrameTime);
                if (std::getenv("OKU_DRIVE_TRACE"))
                    std::fprintf(stderr, "okuviewerdrive: %s [%s]\n", qPrintable(window->windowTitle()),
                                 time ? qPrintable(time->text()) : "no box");
                if (!time || time->text().isEmpty()) return;
                window->repaint();
                if (!window->grab().save(QString::fromLocal8Bit(std::getenv("OKU_DRIVE_SHOT"))))
                    Fail("the picture cannot be saved");
                std::printf("okuviewerdrive: frame %s\n", time->text().toLocal8Bit().constData());
                std::fflush(stdout);
                m_Timer.stop();
                Control<QAbstractButton>(window, kExit)->click();
                return;
            }
        }
    }

    QTimer m_Timer;
    int m_nState = 0;
    int m_nTicks = 0;
};

}  // namespace

class OkuViewerDrivePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ViewerDrivePlugin.json")
public:
    QObject* create(const QString& key, const QString&) override {
        return key.compare(QLatin1String("okuviewerdrive"), Qt::CaseInsensitive) == 0 ? new Driver : nullptr;
    }
};

#include "ViewerDrivePlugin.moc"
