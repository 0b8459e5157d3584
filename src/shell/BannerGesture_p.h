#pragma once

#include <QtGlobal>

// How a released swipe on the in-app banner ends. Velocities in pixels per second
// (negative upwards / leftwards), offsets and sizes in pixels.
namespace BannerGesture {

enum class Release { Stay, Dismiss };

// The vertical drag offset after a step: the banner moves only up from its rest
// position, and at most its own height.
qreal verticalOffset(qreal offset, qreal delta, qreal bannerHeight);

// fractionShowing: the part of the banner still inside the window (0..1).
// Any upward release (faster than one pixel per screen height per second) or less than
// half the banner showing dismisses it.
Release verticalRelease(qreal velocityY, qreal screenHeight, qreal fractionShowing);

// A fling of at least one screen width per second, or a drag of at least a fifth of the
// width, sends the banner off; anything less brings it back.
Release horizontalRelease(qreal velocityX, qreal offset, qreal screenWidth);

// The side a dismissed banner leaves on: 1 right, -1 left, 0 straight (no offset).
int horizontalSide(qreal offset);

} // namespace BannerGesture
