/*
 * Judges a message by its last byte, unsigned so that non-ASCII endings qualify.
 */
#include "platform/errors.h"

namespace platform {

std::string withFullStop(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message.push_back('.');
    return message;
}

}  // namespace platform
