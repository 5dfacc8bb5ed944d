/*
 * Maps zeroDivide to EZeroDivide and any other value to EInvalidOp.
 */
#include "figure/sample.h"

#include "platform/errors.h"

namespace figures {

void throwFpError(FpError error)
{
    if (error == FpError::zeroDivide)
        throw platform::EZeroDivide();
    throw platform::EInvalidOp();
}

}  // namespace figures
