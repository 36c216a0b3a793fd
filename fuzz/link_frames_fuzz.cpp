// Fuzz target: a frame as received from the register line. The check, the
// error-reply code and the removal of doubled DLE bytes take any bytes; a
// payload framed for sending always checks as a good frame and unwraps to
// itself.
#include "fuzz/fuzz_support.h"
#include "registers/link_frames.h"

#include <cstdlib>

using namespace kwa::link;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray frame = kwa::fuzz::Bytes(data, size);
    const FrameCheck check = CheckFrame(frame);
    ErrorReplyCode(frame);
    if (check != FrameCheck::TooLong) {
        const QByteArray plain = RemoveDoubledDle(frame);
        if (plain.size() > frame.size())
            std::abort();
    }

    const QByteArray payload = frame.left(MaxFrameLength / 2 - 8);
    const QByteArray framed = FramePayload(payload);
    const FrameCheck again = CheckFrame(framed);
    if (again == FrameCheck::BadCrc || again == FrameCheck::TooLong)
        std::abort();
    const QByteArray unwrapped = RemoveDoubledDle(framed);
    if (unwrapped.size() != payload.size() + 6 || unwrapped.mid(2, payload.size()) != payload)
        std::abort();
    return 0;
}
