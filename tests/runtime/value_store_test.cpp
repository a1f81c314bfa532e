// The host's value store: a slot handed out once follows its name's value through every change
// (set, erase, a journal undone), which the sender's command keys rely on.
#include <gtest/gtest.h>

#include "runtime/value_store.h"

namespace ddc::runtime {
namespace {

using host::Variant;

TEST(ValueStore, ASlotFollowsItsValueThroughSetEraseAndUndo) {
    ValueStore values;
    const ValueStore::Slot* never = values.slot("never");
    const ValueStore::Slot* a = values.slot("a");
    EXPECT_FALSE(*never);
    EXPECT_FALSE(values.has("a"));  // a slot alone is no value
    EXPECT_EQ(values.find("a"), nullptr);
    EXPECT_EQ(values.get("a", nullptr), Variant::i4(0));

    values.set("a", Variant::i4(7));
    ASSERT_TRUE(*a);
    EXPECT_EQ(**a, Variant::i4(7));
    EXPECT_EQ(values.find("a"), &**a);

    values.erase("a");
    EXPECT_FALSE(*a);
    EXPECT_FALSE(values.has("a"));
    values.set("a", Variant::i4(8));
    EXPECT_EQ(values.slot("a"), a);
    EXPECT_EQ(**a, Variant::i4(8));

    // Tried out and put back: a value first set under the journal is gone again, one replaced is back.
    ValueStore::Journal journal;
    values.record_writes(&journal);
    values.set("a", Variant::i4(9));
    values.set("b", Variant::i4(1));
    values.set("never", Variant::i4(2));
    const ValueStore::Slot* b = values.slot("b");
    EXPECT_EQ(**never, Variant::i4(2));
    values.undo(journal);
    values.record_writes(nullptr);
    EXPECT_EQ(**a, Variant::i4(8));
    EXPECT_FALSE(*b);
    EXPECT_FALSE(*never);
    EXPECT_FALSE(values.has("b"));
    EXPECT_FALSE(values.has("never"));
}

}  // namespace
}  // namespace ddc::runtime
