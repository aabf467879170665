// The registry reader: no registry on this platform unless one is installed,
// and the in-memory registry that the ZDSR search is tested against.
#include <gtest/gtest.h>

#include <memory>

#include "platform/registry.h"

namespace quillbrook::registry {
namespace {

constexpr const char* kPath = "SOFTWARE\\Vendor\\App";

// The system's reader (on Windows; none elsewhere) unless another is installed.
TEST(Registry, TheSystemsUnlessOneIsInstalled) {
    Reader* const system = reader();
#ifdef _WIN32
    ASSERT_NE(system, nullptr);
#else
    EXPECT_EQ(system, nullptr);
#endif
    auto memory = std::make_shared<MemoryRegistry>();
    set_reader(memory);
    EXPECT_EQ(reader(), memory.get());
    set_reader(nullptr);
    EXPECT_EQ(reader(), system);
}

// Reads one value of kPath under a root in a view, as text; "-" when the key
// cannot be opened, "?" when the value is missing.
std::string read_in(MemoryRegistry& reg, Root root, std::uint32_t view) {
    auto key = reg.open(root, kPath, kKeyRead | view);
    if (!key) return "-";
    auto v = reg.value(*key, "name");
    EXPECT_TRUE(reg.close(*key));
    return v ? v->data : "?";
}

TEST(MemoryRegistry, MachineViewsAreSeparateAndTheUserTreeIsShared) {
    MemoryRegistry reg;
    reg.set(Root::local_machine, MemoryRegistry::View::bits64, kPath, "name", Value::text("64"));
    reg.set(Root::local_machine, MemoryRegistry::View::bits32, kPath, "name", Value::text("32"));
    reg.set(Root::current_user, MemoryRegistry::View::bits32, kPath, "name", Value::text("user"));

    EXPECT_EQ(read_in(reg, Root::local_machine, 0), "64");
    EXPECT_EQ(read_in(reg, Root::local_machine, kWow64_64Key), "64");
    EXPECT_EQ(read_in(reg, Root::local_machine, kWow64_32Key), "32");
    for (std::uint32_t view : {0u, kWow64_64Key, kWow64_32Key})
        EXPECT_EQ(read_in(reg, Root::current_user, view), "user");

    reg.refuse_root(Root::local_machine, kWow64_64Key);
    EXPECT_EQ(read_in(reg, Root::local_machine, 0), "64");
    EXPECT_EQ(read_in(reg, Root::local_machine, kWow64_64Key), "-");
    EXPECT_EQ(read_in(reg, Root::current_user, kWow64_64Key), "user");
    EXPECT_EQ(reg.open_keys(), 0u);
}

TEST(MemoryRegistry, SubKeysValuesAndHandles) {
    MemoryRegistry reg;
    const auto v64 = MemoryRegistry::View::bits64;
    reg.set(Root::local_machine, v64, "A\\Zeta", "Text", Value::text("中文"));
    reg.set(Root::local_machine, v64, "A\\Zeta", "Number", Value::number(7));
    reg.set(Root::local_machine, v64, "A\\Zeta", "List", Value::text_list({"x", "y"}));
    reg.set(Root::local_machine, v64, "A\\Zeta", "Bytes", Value::binary("\x01\x02"));
    reg.add_key(Root::local_machine, v64, "A\\alpha");
    reg.refuse_key(Root::local_machine, v64, "A\\Locked");

    auto a = reg.open(Root::local_machine, "a", kKeyRead);  // names ignore letter case
    ASSERT_TRUE(a);
    // Insertion order, the refused key still listed, then the end.
    EXPECT_EQ(reg.sub_key(*a, 0), "Zeta");
    EXPECT_EQ(reg.sub_key(*a, 1), "alpha");
    EXPECT_EQ(reg.sub_key(*a, 2), "Locked");
    EXPECT_EQ(reg.sub_key(*a, 3), std::nullopt);
    EXPECT_EQ(reg.open(*a, "Locked", kKeyRead), std::nullopt);
    EXPECT_EQ(reg.open(*a, "Missing", kKeyRead), std::nullopt);

    auto zeta = reg.open(*a, "ZETA", kKeyRead);
    ASSERT_TRUE(zeta);
    EXPECT_EQ(reg.open_keys(), 2u);
    auto text = reg.value(*zeta, "text");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->is_text());
    EXPECT_EQ(text->data, "中文");
    for (const char* name : {"Number", "List", "Bytes"}) {
        auto v = reg.value(*zeta, name);
        ASSERT_TRUE(v) << name;
        EXPECT_FALSE(v->is_text()) << name;
    }
    EXPECT_EQ(reg.value(*zeta, "Number")->type, kTypeNumber);
    EXPECT_EQ(reg.value(*zeta, "Number")->data, std::string("\x07\0\0\0", 4));
    EXPECT_EQ(reg.value(*zeta, "List")->data, std::string("x\0y\0\0", 5));
    EXPECT_EQ(reg.value(*zeta, "missing"), std::nullopt);

    EXPECT_TRUE(reg.close(*zeta));
    EXPECT_FALSE(reg.close(*zeta));
    EXPECT_EQ(reg.value(*zeta, "Text"), std::nullopt);  // a closed key reads nothing
    EXPECT_TRUE(reg.close(*a));
    EXPECT_EQ(reg.open_keys(), 0u);
    EXPECT_EQ(reg.open(Root::current_user, "A", kKeyRead), std::nullopt);

    const auto& calls = reg.calls();
    EXPECT_EQ(calls.open, 5);
    EXPECT_EQ(calls.sub_key, 4);
    EXPECT_EQ(calls.close, 3);
}

}  // namespace
}  // namespace quillbrook::registry
