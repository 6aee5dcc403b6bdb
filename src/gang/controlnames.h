#pragma once

#include <QLatin1String>

namespace bl4410 {

// Gives a control the names tests and screen readers find it by.
template <class Control> Control* named(Control* control, const char* objectName, const char* accessibleName)
{
    control->setObjectName(QLatin1String(objectName));
    control->setAccessibleName(QLatin1String(accessibleName));
    return control;
}

} // namespace bl4410
