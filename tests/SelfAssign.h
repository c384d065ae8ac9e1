#pragma once
// Self-assignment as code meets it: through a second name for the same object, the way an
// assignment of two references that happen to alias reaches the operator.

namespace QvTest {

template <typename T>
void AssignToItself(T& value)
{
    T& same = value;
    value = same;
}

}  // namespace QvTest
