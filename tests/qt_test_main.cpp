// Test entry for suites that use Qt SQL: the drivers are plugins of a Qt application.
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
