// Parses arbitrary bytes; every accepted text is walked with an explicit stack through
// all accessors, so any nesting depth is reached without recursion.
#include "common/json_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace reeltwine::json;

namespace {

// Aborts rather than using assert, so the check also holds in builds where NDEBUG is defined.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Calls the accessor for each scalar kind. An unsigned value must convert to the same double as
// its float reading, and a value classed as signed must be negative.
void visit_scalar(Value const& value)
{
    switch (value.kind()) {
    case Kind::Boolean: (void)value.as_boolean(); break;
    case Kind::Unsigned: check(static_cast<double>(value.as_unsigned()) == value.as_float()); break;
    case Kind::Signed: check(value.as_signed() < 0); break;
    case Kind::Float: (void)value.as_float(); break;
    case Kind::String: (void)value.as_string(); break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Rejected input ends the run; only accepted documents are walked.
    auto document = Document::parse(std::string(reinterpret_cast<char const*>(data), size));
    if (!document.has_value())
        return 0;
    std::vector<Value> pending{document->root()};
    while (!pending.empty()) {
        Value value = pending.back();
        pending.pop_back();
        // Every value, nested or not, must keep a non-empty raw text.
        check(!value.raw().empty());
        if (value.kind() == Kind::Object) {
            for (Member const& member : value.members()) {
                // Lookup by name must find a member for every key that iteration yields.
                auto found = value.member(member.key);
                check(found.has_value());
                pending.push_back(member.value);
            }
        } else if (value.kind() == Kind::Array) {
            std::vector<Value> elements = value.elements();
            check(elements.size() == value.element_count());
            // The scan must report a refused element exactly when it produced fewer bytes than
            // there are elements, and that element must be the one at the index where the bytes
            // ended.
            ByteArrayScan scan = value.scan_byte_array();
            check(scan.bytes.size() <= elements.size());
            check(scan.refused_element.has_value() == (scan.bytes.size() < elements.size()));
            if (scan.refused_element)
                check(scan.refused_element->raw() == elements[scan.bytes.size()].raw());
            // Children are pushed rather than recursed into, so depth costs heap space in the
            // vector, not stack.
            pending.insert(pending.end(), elements.begin(), elements.end());
        } else {
            visit_scalar(value);
        }
    }
    return 0;
}
