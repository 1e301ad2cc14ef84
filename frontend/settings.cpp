/*
 * Holds the menu settings both threads share, with their starting values.
 */
#include "frontend/settings.h"

std::atomic<int> landscape_mode{1};
std::atomic<int> sound_on{1};
std::atomic<int> frame_skip{2};
