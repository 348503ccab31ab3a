// Windows only: the settings file under the user's profile, and remembered passwords in
// Windows' credential store (QtKeychain's wincred), as the window's connection dialog keeps them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <chrono>

#include "keyring.h"
#include "settings.h"

namespace osmerin {
namespace {

using namespace std::chrono_literals;

// Saves twice to the same settings file, so what the first save stored has to be checked before
// the second one replaces it.
TEST(Credentials, SettingsFileLivesInTheProfileAndReadsBack) {
  const QString appData = qEnvironmentVariable("APPDATA");
  ASSERT_FALSE(appData.isEmpty());
  const std::string path = SettingsFilePath();
  // APPDATA comes with backslashes, so it is turned to forward slashes before the two paths are
  // compared.
  EXPECT_EQ(QDir::cleanPath(QString::fromStdString(path)),
            QDir::cleanPath(QDir::fromNativeSeparators(appData) + "/Osmerin/Osmerin.ini"));
  // Semicolons, a backslash and Chinese characters are what an ini file could cut short or garble;
  // the read below must return them unchanged.
  const std::string setting =
      "Provider=SQLOLEDB;Data Source=srv\\SQLEXPRESS;Initial Catalog=人事;Integrated Security=SSPI";
  std::string error;
  ASSERT_TRUE(SaveConnectionSetting(setting, true, &error)) << error;
  const ConnectionSetting read = ResolveConnectionString();
  EXPECT_EQ(read.value, setting);
  EXPECT_EQ(read.origin, ConnectionSetting::Origin::SettingsFile);
  EXPECT_TRUE(RememberPasswordSetting());
  // Saving false after true shows that the flag is really stored, since a fixed answer would fail
  // one of the two checks.
  ASSERT_TRUE(SaveConnectionSetting("Provider=SQLite;Data Source=C:\\data\\x.db", false, &error))
      << error;
  EXPECT_FALSE(RememberPasswordSetting());
}

TEST(Credentials, PasswordGoesToTheCredentialStoreAndBack) {
  const std::string key = "SQL Server srv,1433 user sa (test)";
  const std::string password = "pw;密码 with spaces";
  KeyringAnswer w = WriteKeyringPassword(key, password, 20s);
  ASSERT_TRUE(w.ok()) << w.error;
  KeyringAnswer r = ReadKeyringPassword(key, false, 20s);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.password, password);
  // Deletion is under test and also removes the entry written above; the next read must then
  // report NotFound, not an empty password.
  ASSERT_TRUE(DeleteKeyringPassword(key, 20s).ok());
  r = ReadKeyringPassword(key, false, 20s);
  EXPECT_EQ(r.status, KeyringAnswer::Status::NotFound) << r.error;
}

}  // namespace
}  // namespace osmerin

int main(int argc, char** argv) {
  // QtKeychain's jobs depend on Qt's event loop, so the application object must exist before the
  // tests run and outlive them.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
