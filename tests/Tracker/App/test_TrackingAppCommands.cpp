// Reading of command fields.
#include <gtest/gtest.h>

#include "Tracker/App/TrackingAppCommandFields.h"

namespace ZE {
namespace {

TEST(CommandFieldsTest, Placeholder) {}

}  // namespace
}  // namespace ZE
