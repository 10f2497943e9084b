// The Qt WebEngine backend comes from a module that libVestra.so loads only
// when the first view is made. Here the module is missing or not ours: no
// view is made, the reason names the module, and libVestra.so never brought
// the engine into the process. No engine starts in this test.

#include "CWebViewLibrary.h"
#include "QWebBrowser.h"

#include "TestEnv.h"
#include "WebViewTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

using namespace webviewtest;

namespace {

const QString kModuleFile = QStringLiteral("libVestraWebEngine.so");

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt5WebEngine");
}

struct BadModule
{
    const char* name;
    // Puts what the case is about into the folder the module is loaded from.
    std::function<bool(const QString& folder)> prepare;
    // Part of the reason that the library gives.
    QString reason;
};

bool copyTo(const QString& from, const QString& folder)
{
    return QFile::copy(from, QDir(folder).filePath(kModuleFile));
}

const BadModule kBadModules[] = {
    {"Missing", [](const QString&) { return true; }, QStringLiteral(" is missing")},
    {"NotALibrary",
     [](const QString& folder) {
         QFile file(QDir(folder).filePath(kModuleFile));
         return file.open(QIODevice::WriteOnly) && file.write("not a library\n") > 0;
     },
     QStringLiteral(" cannot be loaded: ")},
    {"WithoutTheFactory",
     [](const QString& folder) { return copyTo(QStringLiteral(MODULE_WITHOUT_FACTORY), folder); },
     QStringLiteral(" lacks the function vestraCreateWebViewBackend")},
    {"OfAnotherBuild",
     [](const QString& folder) { return copyTo(QStringLiteral(MODULE_OF_OTHER_BUILD), folder); },
     QStringLiteral(" was built for another version of libVestra.so")},
};

} // namespace

// Fault: a libVestra.so that links the engine maps all of it in every
// program that loads it, though most runs never show a web page.
TEST(EngineModule, LibVestraAloneBringsNoEngineAndLooksBesideItself)
{
    EXPECT_FALSE(engineMapped());
    EXPECT_EQ(QFileInfo(CWebViewLibrary::engineModuleFolder()).canonicalFilePath(),
              QFileInfo(testenv::binDir()).canonicalFilePath());
    EXPECT_TRUE(QFileInfo::exists(QDir(testenv::binDir()).filePath(kModuleFile)));
}

// Fault: a folder named relative to the working folder would load whatever
// library of that name lies where the program happens to run.
TEST(EngineModule, ARelativeFolderIsRefused)
{
    EXPECT_FALSE(CWebViewLibrary::setEngineModuleFolder(QStringLiteral("bin")));
    EXPECT_FALSE(CWebViewLibrary::setEngineModuleFolder(QStringLiteral("./")));
    EXPECT_TRUE(QDir::isAbsolutePath(CWebViewLibrary::engineModuleFolder()));
}

class BadEngineModule : public testing::TestWithParam<BadModule>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(CWebViewLibrary::setBackend(nullptr));
        ASSERT_TRUE(CWebViewLibrary::setEngineModuleFolder(m_folder.path()));
    }

    void TearDown() override { EXPECT_TRUE(CWebViewLibrary::setEngineModuleFolder(QString())); }

    QTemporaryDir m_folder;
};

// Fault: a module that is missing or not ours would crash the login dialog
// or leave it waiting for a page that never comes.
TEST_P(BadEngineModule, NoViewIsMadeAndTheReasonNamesTheModule)
{
    ASSERT_TRUE(GetParam().prepare(m_folder.path()));
    const QString module = QDir(m_folder.path()).filePath(kModuleFile);
    QWidget host;

    EXPECT_FALSE(wkeInitializeEx());
    EXPECT_EQ(wkeCreateWebView(), nullptr);
    EXPECT_EQ(wkeCreateWebWindow(WKE_WINDOW_TYPE_TRANSPARENT, &host, 0, 0, 10, 10), nullptr);
    const QString reason = CWebViewLibrary::lastError();
    EXPECT_TRUE(reason.contains(GetParam().reason)) << reason.toStdString();
    EXPECT_TRUE(reason.contains(m_folder.path())) << reason.toStdString();
    EXPECT_TRUE(host.children().isEmpty());
    EXPECT_EQ(CWebViewLibrary::viewCount(), 0);

    // The WeChat login's hidden page: it reports that it has no page.
    QWebBrowser browser;
    EXPECT_FALSE(browser.isValid());
    EXPECT_EQ(browser.runJavaScript(QStringLiteral("return 1;")), QString());

    EXPECT_FALSE(engineMapped());
    // Nothing was taken for the module: the next view looks again.
    EXPECT_TRUE(CWebViewLibrary::setEngineModuleFolder(m_folder.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadEngineModule, testing::ValuesIn(kBadModules),
                         [](const testing::TestParamInfo<BadModule>& testInfo) {
                             return std::string(testInfo.param.name);
                         });
