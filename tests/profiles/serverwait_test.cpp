// The wait window against a fake server that stalls mid-reply: it shows after
// about a second, the program keeps painting and running its timers, and
// Cancel ends the wait with the lost-connection error.

#include "session/oskconnect.h"
#include "session/socketerror.h"
#include "session/ui/serverwaitform.h"
#include "support/fakeserver.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include "qtapp.h"

namespace {

QByteArray Z(const char *s, int n) { return QByteArray(s, n); }

// A window that counts its paint events and asks for one on every tick of
// its timer, as a program's window with a clock would.
class PaintCounter : public QWidget {
public:
    int paints = 0;
    int ticks = 0;
    QTimer timer;
    bool sessionBusyAtEveryTick = true;
    TOskConnect *session = nullptr;

    PaintCounter()
    {
        resize(200, 100);
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            ++ticks;
            if (session && !session->Busy())
                sessionBusyAtEveryTick = false;
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// Calls back when a wait window is shown.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(std::function<void()> shown) : m_shown(std::move(shown)) { qApp->installEventFilter(this); }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && dynamic_cast<TServerWaitForm *>(object))
            m_shown();
        return false;
    }

private:
    std::function<void()> m_shown;
};

class ServerWaitWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        TOskConnect::SetWaitHandler(&m_window);
    }
    void TearDown() override { TOskConnect::SetWaitHandler(nullptr); }

    TServerWaitWindow m_window;
};

TEST_F(ServerWaitWindowTest, StallMidReplyShowsTheWindowAndCancelEndsTheWait)
{
    FakeServer server;
    server.send(FakeServer::Greeting("1"))
        .read(FakeServer::Request("r", "1").size())
        .send(Z("<GO ON>:10\0part", 15))
        .pause(5000);
    server.start();

    PaintCounter main;
    main.show();
    QApplication::setActiveWindow(&main);
    TOskConnect c;
    main.session = &c;
    c.SetServerAddress("127.0.0.1");
    c.SetServerPort(server.port());
    c.SetActive(true);
    ASSERT_TRUE(c.Active());

    // What the user sees 1.5 s into the wait, then the click on Cancel.
    bool visibleAtClick = false;
    QString label;
    QString buttonName;
    int paintsAtClick = 0;
    int ticksAtClick = 0;
    QElapsedTimer clock;
    qint64 clickedAt = 0;
    // When the window shows (timers cannot run before: nothing is painted
    // or run during the first second of a wait).
    qint64 shownAt = -1;
    ShowWatcher watcher([&] {
        if (shownAt < 0)
            shownAt = clock.elapsed();
    });
    QTimer::singleShot(1500, [&] {
        TServerWaitForm *form = m_window.Form();
        if (!form)
            return;
        visibleAtClick = form->isVisible();
        label = form->lblWaiting->text();
        buttonName = form->btnCancel->accessibleName();
        paintsAtClick = main.paints;
        ticksAtClick = main.ticks;
        clickedAt = clock.elapsed();
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    });
    QCoreApplication::processEvents();
    const int paintsBefore = main.paints;
    main.timer.start();
    clock.start();
    int code = 0;
    try {
        c.Evaluate("1");
    } catch (const ESocketError &e) {
        code = e.Code;
    }
    const qint64 ended = clock.elapsed();
    main.timer.stop();

    EXPECT_GE(shownAt, 950);
    EXPECT_LT(shownAt, 1400);
    EXPECT_TRUE(visibleAtClick);
    EXPECT_EQ(label, "Waiting for the server...");
    EXPECT_EQ(buttonName, "Cancel");
    // The program's window went on painting and its timer on ticking, with
    // the session marked busy all along.
    EXPECT_GE(ticksAtClick, 5);
    EXPECT_GE(paintsAtClick - paintsBefore, 5);
    EXPECT_TRUE(main.sessionBusyAtEveryTick);
    // Cancel ended the wait well within a second, as a lost connection.
    EXPECT_EQ(code, 10053);
    EXPECT_GT(clickedAt, 0);
    EXPECT_LT(ended - clickedAt, 1000);
    EXPECT_FALSE(c.Active());
    EXPECT_FALSE(c.Busy());
    EXPECT_FALSE(m_window.Form()->isVisible());
}

TEST_F(ServerWaitWindowTest, CancelWhileConnectingGivesTheOpeningUp)
{
    // A listener whose queue is full: the connect gets no answer at all.
    FullListener listener;
    ASSERT_NE(listener.port(), 0);
    const int port = listener.port();

    TOskConnect c;
    c.SetServerAddress("127.0.0.1");
    c.SetServerPort(port);
    c.SetConnectTimeout(0); // no limit: only Cancel ends this wait
    QElapsedTimer clock;
    qint64 clickedAt = 0;
    QString nestedError;
    bool nestedActive = true;
    // A timer that tries to open the same session during the wait.
    QTimer::singleShot(1200, [&] {
        c.SetActive(true);
        nestedActive = c.Active();
        nestedError = c.OpenError();
    });
    QTimer::singleShot(1500, [&] {
        if (!m_window.Form())
            return;
        clickedAt = clock.elapsed();
        QTest::mouseClick(m_window.Form()->btnCancel, Qt::LeftButton);
    });
    clock.start();
    c.SetActive(true);
    const qint64 ended = clock.elapsed();

    EXPECT_FALSE(nestedActive);
    EXPECT_EQ(nestedError, "A request was started while another one was waiting for the server; it was not sent.");
    EXPECT_GT(clickedAt, 0);
    EXPECT_LT(ended - clickedAt, 1000);
    EXPECT_FALSE(c.Active());
    EXPECT_FALSE(c.Busy());
    EXPECT_EQ(c.OpenError(), QStringLiteral("The connection to the server at 127.0.0.1 port %1 was cancelled.").arg(port));
}

TEST_F(ServerWaitWindowTest, QuickRepliesNeverShowTheWindow)
{
    FakeServer server;
    server.send(FakeServer::Greeting("1"))
        .read(FakeServer::Request("r", "1").size())
        .pause(300)
        .send(FakeServer::GoOn("1") + FakeServer::Ok());
    server.start();
    TOskConnect c;
    c.SetServerAddress("127.0.0.1");
    c.SetServerPort(server.port());
    c.SetActive(true);
    ASSERT_TRUE(c.Active());
    EXPECT_EQ(c.Evaluate("1"), "1");
    EXPECT_TRUE(m_window.Form() == nullptr || !m_window.Form()->isVisible());
}

} // namespace
