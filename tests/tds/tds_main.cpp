// QProcess and Qt SQL want an application object; the tests need no event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "language.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The program's texts in Chinese, as the C locale and a Chinese desktop have them.
  osmerin::UseLanguage(osmerin::Language::Chinese);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
