/*
 * Holds the one UpperScreens of the run, made on the first call to upperScreens and shared
 * afterwards.
 */
#include "client/forms/upper_screens.h"

namespace varnel {

UpperScreens& upperScreens() {
  static UpperScreens screens;
  return screens;
}

}  // namespace varnel
