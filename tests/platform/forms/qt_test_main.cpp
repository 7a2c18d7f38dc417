// The entry of every test program that needs forms: Qt's offscreen platform,
// so no display is needed, and one Application for the whole run.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdlib>

#include "platform/forms/application.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  // Dates in tests are local times of a fixed zone.
  setenv("TZ", "CST-8", 1);
  testing::InitGoogleTest(&argc, argv);
  varnel::forms::Application app(argc, argv);
  return RUN_ALL_TESTS();
}
