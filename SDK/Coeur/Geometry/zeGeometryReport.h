#pragma once
// The failure report of the geometry classes: the assertion report with a
// category and the pool text of an "ASS_" identifier, under a fixed source and
// function name. The caller goes on after it.

#include "Coeur/Error/zeAssert.h"

#define ZE_GEOMETRY_REPORT(source, function, category, identifier)                                            \
    do {                                                                                                      \
        static bool zeReportIgnoreAlways = false;                                                             \
        if (!zeReportIgnoreAlways &&                                                                          \
            ::ZE::reportAssertion(&zeReportIgnoreAlways, (source), __LINE__, (function), "%s Failed -> %s",   \
                                  (category), ::ZE::poolText(identifier)))                                    \
            ::ZE::zePlatform::debugBreak();                                                                   \
    } while (0)
