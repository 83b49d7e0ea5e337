#include "state/keep_awake.hpp"

#include <gtest/gtest.h>

#include "state_doubles.hpp"

namespace vorlane {
namespace {

using Type = PowerAssertionType;

struct Rig {
  test::FakePowerAssertions* power;
  KeepAwake keepAwake;
  Rig() : Rig(std::make_unique<test::FakePowerAssertions>()) {}
  explicit Rig(std::unique_ptr<test::FakePowerAssertions> p)
      : power(p.get()), keepAwake(std::move(p)) {}
};

TEST(KeepAwake, TakesBothOnceInOrderAndReleasesBoth) {
  Rig rig;
  rig.keepAwake.setEnabled(true);
  rig.keepAwake.setEnabled(true);
  EXPECT_EQ(
      (std::vector<Type>{Type::preventUserIdleSystemSleep, Type::preventUserIdleDisplaySleep}),
      rig.power->created);
  EXPECT_EQ((std::vector<std::string>(2, "Vorlane keeps the computer awake")), rig.power->reasons);
  EXPECT_EQ((std::vector<std::uint32_t>{100, 101}), rig.keepAwake.assertions());

  rig.keepAwake.setEnabled(false);
  EXPECT_EQ((std::vector<std::uint32_t>{100, 101}), rig.power->released);
  EXPECT_TRUE(rig.keepAwake.assertions().empty());
  rig.keepAwake.setEnabled(false);
  EXPECT_EQ(rig.power->released.size(), 2u);
}

TEST(KeepAwake, RefusedAssertions) {
  struct Case {
    bool refuseSystem, refuseDisplay;
    std::size_t held;
    std::size_t createdAfterSecondOn;  // a non-empty list is "on": nothing is retried
  };
  const Case cases[] = {
      {false, true, 1, 2},
      {true, false, 1, 2},
      {true, true, 0, 4},  // nothing held: the next on tries both again
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.power->refuseSystem = c.refuseSystem;
    rig.power->refuseDisplay = c.refuseDisplay;
    rig.keepAwake.setEnabled(true);
    EXPECT_EQ(rig.keepAwake.assertions().size(), c.held);
    rig.keepAwake.setEnabled(true);
    EXPECT_EQ(rig.power->created.size(), c.createdAfterSecondOn);
    EXPECT_EQ(rig.keepAwake.assertions().size(), c.held);
  }
}

}  // namespace
}  // namespace vorlane
