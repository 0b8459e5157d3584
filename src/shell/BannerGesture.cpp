/*
 * Pure arithmetic that limits a vertical drag and decides at release whether the banner stays or
 * goes; nothing is remembered between calls.
 */
#include "shell/BannerGesture_p.h"

#include <algorithm>
#include <cmath>

namespace BannerGesture {

qreal verticalOffset(qreal offset, qreal delta, qreal bannerHeight)
{
    // With height 80, offset -70 and step -20 end at -80.
    return std::clamp(offset + delta, -std::max<qreal>(bannerHeight, 0), qreal(0));
}

Release verticalRelease(qreal velocityY, qreal screenHeight, qreal fractionShowing)
{
    if (velocityY * screenHeight > -1 && fractionShowing >= 0.5)
        return Release::Stay;
    return Release::Dismiss;
}

Release horizontalRelease(qreal velocityX, qreal offset, qreal screenWidth)
{
    if (screenWidth <= 0)
        return Release::Stay;
    const qreal v = velocityX / screenWidth;
    if (v == 0 || std::abs(v) < 1) {
        // On a width of 400, a slow 60 pixel drag is 0.15 and stays.
        const qreal part = offset / screenWidth;
        if (part == 0 || std::abs(part) < 0.2)
            return Release::Stay;
    }
    return Release::Dismiss;
}

int horizontalSide(qreal offset)
{
    return offset > 0 ? 1 : offset < 0 ? -1 : 0;
}

} // namespace BannerGesture
