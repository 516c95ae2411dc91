// The manual where no PDF viewer is set: Help shows the Markdown manual in a
// window of the program, with its pictures, and Ctrl+F finds text in it.

#include "session/ui/helpdocument.h"
#include "session/ui/helpwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QUrl>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

int argc = 1;
char arg0[] = "helpwindow_test";
char *argv[] = {arg0, nullptr};

class HelpWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        const QByteArray source = qgetenv("OSK_SOURCE_DIR");
        if (source.isEmpty())
            GTEST_SKIP() << "OSK_SOURCE_DIR not set (run through ctest)";
        m_manual = QString::fromLocal8Bit(source) + QStringLiteral("/doc/manual.md");
        // No xdg-mime on the PATH: the desktop names no PDF viewer, whatever
        // this machine has installed.
        m_path = qgetenv("PATH");
        ASSERT_TRUE(m_empty.isValid());
        qputenv("PATH", m_empty.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (!m_path.isNull())
            qputenv("PATH", m_path);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<THelpWindow *>(w))
                w->close();
        QApplication::processEvents();
    }
    static THelpWindow *OpenWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *help = qobject_cast<THelpWindow *>(w); help && help->isVisible())
                return help;
        return nullptr;
    }

    QString m_manual;
    QByteArray m_path;
    QTemporaryDir m_empty;
};

TEST_F(HelpWindow, WithoutAViewerTheManualOpensInAWindowWithItsPictures)
{
    EXPECT_EQ(PdfViewerOfDesktop(), QString());
    // The PDF is there too: without a viewer the window is still the way.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("osktools.pdf"));
    QFile(pdf).open(QIODevice::WriteOnly);
    ASSERT_EQ(ShowManual(pdf, m_manual), THelpShown::Window);
    THelpWindow *window = OpenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Oskel Tools Help"));
    QTextDocument *text = window->Text()->document();
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Oskel Tools")));
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Removing the tools")));
    // The first picture the manual names is loaded from images/ beside it.
    const QRegularExpression image(QStringLiteral("!\\[[^\\]]*\\]\\((images/[^)]+)\\)"));
    QFile markdown(m_manual);
    ASSERT_TRUE(markdown.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch first = image.match(QString::fromUtf8(markdown.readAll()));
    ASSERT_TRUE(first.hasMatch());
    const QVariant picture = text->resource(QTextDocument::ImageResource, QUrl(first.captured(1)));
    EXPECT_TRUE(picture.isValid() && !picture.value<QImage>().isNull() ) << first.captured(1).toStdString();

    // A second Help raises the same window.
    ASSERT_EQ(ShowManual(pdf, m_manual), THelpShown::Window);
    EXPECT_EQ(OpenWindow(), window);
}

TEST_F(HelpWindow, CtrlFFindsTextAndSaysWhenThereIsNone)
{
    ASSERT_EQ(ShowManual(QString(), m_manual), THelpShown::Window);
    THelpWindow *window = OpenWindow();
    ASSERT_NE(window, nullptr);
    auto *find = window->findChild<QLineEdit *>(QStringLiteral("HelpFindText"));
    ASSERT_NE(find, nullptr);
    EXPECT_FALSE(find->isVisible());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->Text(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find->isVisible());
    QTest::keyClicks(find, QStringLiteral("Removing the tools"));
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(window->Text()->textCursor().selectedText(), QStringLiteral("Removing the tools"));
    // Again: the next place, or round to the same one when there is one only.
    EXPECT_TRUE(window->FindNext());
    EXPECT_EQ(window->Text()->textCursor().selectedText(), QStringLiteral("Removing the tools"));
    find->setText(QStringLiteral("no such text in the manual at all"));
    EXPECT_FALSE(window->FindNext());
    auto *state = window->findChild<QLabel *>(QStringLiteral("HelpFindState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), QStringLiteral("Not found"));
    // Escape hides the bar first, then closes the window.
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
}

TEST_F(HelpWindow, NothingShownWithoutAManual)
{
    EXPECT_EQ(ShowManual(QStringLiteral("/nonexistent/osktools.pdf"), QStringLiteral("/nonexistent/manual.md")),
              THelpShown::Missing);
    EXPECT_EQ(OpenWindow(), nullptr);
}

}  // namespace
