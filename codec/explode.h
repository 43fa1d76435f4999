// explode.h - decoder of the PKWARE Data Compression Library's "implode" format.
//
// Explode decodes one implode stream: it pulls input through the read callback and pushes
// decoded bytes through the write callback, both given the caller's context pointer. All of
// its state lives in the caller's work area; it uses no globals and little stack, so the DOS
// program can run it on its 8 KiB stack.
//
// The stream: byte 0 is the literal coding (0 = plain 8-bit literals, 1 = Huffman-coded
// literals), byte 1 the dictionary size code (4, 5 or 6 for 1024, 2048 or 4096 bytes), then
// a bit stream read from the least significant bit of each byte up, ending with the length
// code for 519. Nothing behind the byte that holds the end code's last bit is used.
//
// Callers may rely on:
// - The read callback gets the decoder's input buffer and *count = the room in it (never 0).
//   It returns the number of bytes it delivered (more than the room counts as the room).
//   A result of 0 means that no input is left; the callback is not called again after that.
//   A callback that knows the bytes it delivers are the stream's last may say so by setting
//   *count to 0: they are then the end of input, as if the next call had returned 0.
//   Input is asked for whenever the buffer is used up and the end code has not been met, so
//   the callback may be asked once more after it has delivered the stream's last byte; bytes
//   behind the end code are dropped.
// - The write callback gets decoded bytes in stream order, *count of them (1 to
//   EXPLODE_MAX_WRITE, never 0). The bytes stay the decoder's: the callback must not change them.
//   Whatever it does with *count is ignored.
// - Every decoded byte has reached the write callback when Explode returns, whatever the
//   result.
// - Whatever the input, Explode never reads or writes outside the work area and the buffers
//   it hands out, and it returns once the read callback has reported the end of input.
//
// Results:
//   EXPLODE_OK           the end code was met
//   EXPLODE_INPUT_ENDED  the read callback returned 0 before the end code was complete
//   EXPLODE_INVALID      byte 0 is not 0 or 1, byte 1 is not 4, 5 or 6, or a copy reaches
//                        back before the first decoded byte; output ends before that copy
#ifndef DUNMERE_CODEC_EXPLODE_H
#define DUNMERE_CODEC_EXPLODE_H

#include <stdint.h>

typedef uint16_t (*ExplodeReadFn)(uint8_t* buffer, uint16_t* count, void* context);
typedef void (*ExplodeWriteFn)(uint8_t* buffer, uint16_t* count, void* context);

// Size of the work area: any block of at least this size, contents uninitialised.
#define EXPLODE_WORK_BYTES 16384u
// The most bytes one call of the write callback gets.
#define EXPLODE_MAX_WRITE 16384u

enum { EXPLODE_OK = 0, EXPLODE_INPUT_ENDED = 1, EXPLODE_INVALID = 2 };

int Explode(ExplodeReadFn read, ExplodeWriteFn write, void* work, void* context);

// The same in two steps, for a caller that decodes many streams one after the other:
// ExplodePrepare builds the decoder's fixed tables in the work area once, and each
// ExplodePrepared call decodes one stream with them. The tables stay valid as long as
// nothing but ExplodePrepared writes into the work area.
void ExplodePrepare(void* work);
int ExplodePrepared(ExplodeReadFn read, ExplodeWriteFn write, void* work, void* context);

// ExplodePrepared for a stream that the caller holds whole: the count bytes at bytes are
// all of its input, as if a read callback had delivered them, marked as the last. The
// decoder reads none before or behind them and changes none; its results, the bytes it
// writes and ExplodeUnusedInput are those of the callback's way.
int ExplodePreparedHeld(const uint8_t* bytes, uint16_t count, ExplodeWriteFn write, void* work,
                        void* context);

// After EXPLODE_OK, with the work area as Explode left it: how many of the bytes the read
// callback delivered lie behind the byte that holds the end code's last bit. The decoder
// reads ahead, so only it can tell where the stream really ended.
uint16_t ExplodeUnusedInput(const void* work);

// ---- The format's fixed tables, shared with the host encoder --------------------------------

#define EXPLODE_LITERAL_CODES 256
#define EXPLODE_LENGTH_CODES 16
#define EXPLODE_DISTANCE_CODES 64
#define EXPLODE_MIN_MATCH 2
#define EXPLODE_MAX_MATCH 518 // the longest copy; length 519 is the end code
#define EXPLODE_END_LENGTH 519
#define EXPLODE_SHORT_COPY_BITS 2 // a copy of length 2 carries 2 low distance bits, not 4-6

// Code lengths in bits of each symbol of the three fixed Huffman codes.
extern const uint8_t ExplodeLiteralBits[EXPLODE_LITERAL_CODES];
extern const uint8_t ExplodeLengthBits[EXPLODE_LENGTH_CODES];
extern const uint8_t ExplodeDistanceBits[EXPLODE_DISTANCE_CODES];

// Length symbol s stands for ExplodeLengthBase[s] plus ExplodeLengthExtra[s] raw bits.
extern const uint16_t ExplodeLengthBase[EXPLODE_LENGTH_CODES];
extern const uint8_t ExplodeLengthExtra[EXPLODE_LENGTH_CODES];

// The stream form of a fixed code: codes[s] holds symbol s's bits in the order they are
// written (first bit in bit 0), bits[s] of them.
void ExplodeMakeCodes(const uint8_t* bits, uint16_t count, uint16_t* codes);

#endif
