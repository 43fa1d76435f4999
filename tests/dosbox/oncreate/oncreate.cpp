// oncreate - stays resident in int 21h and acts on the keyboard at the moment the next program
// creates a file of a given name, so that a test meets the installer at a point of the
// installer's own progress instead of racing the emulator with keys sent from outside.
//
// Usage: ONCREATE.EXE ESC|HOLD NAME
//   NAME is matched, without regard to case, against the end of the path of each create
//   call (int 21h AH=3Ch, 5Bh and 6Ch); the match has to start the path or stand behind a
//   '\', '/' or ':'. At the first match, before the call goes to DOS:
//   ESC  queues the key ESC (0x011B) with int 16h AH=05h, for the program to find;
//   HOLD waits for a key with int 16h AH=00h and takes it, so the program stands still, its
//        screen as it was, until the test has looked and pressed a key, which the program
//        never sees.
// Then the call goes on to DOS unchanged, and the hook stays in int 21h, disarmed, until
// the PC restarts: it acts once.
//
// Only the program's code segment stays resident: the hook keeps its state there and uses
// nothing of the data segment. A command line it cannot read is named on the console, and
// the program ends with status 1, hooking nothing.

#include "platform/dos/dos.h"
#include "platform/platform.h"

#include "dosfacts/psp.h"
#include "tests/dosbox/resident.h"

namespace {

const uint16_t NAME_LIMIT = 80; // the bytes OnCreateName holds (the .fill below), its end included
const uint16_t TAIL_LIMIT = 128;

const uint8_t ARMED = 1;      // OnCreateState; 0 is disarmed
const uint8_t ACTION_ESC = 0; // OnCreateAction
const uint8_t ACTION_HOLD = 1;

extern "C" {
extern char OnCreateName[NAME_LIMIT];
extern uint16_t OnCreateLength;
extern uint8_t OnCreateState, OnCreateAction;
void OnCreateHook(void);
extern uint16_t OnCreateOldVector[2];
}

// The command tail in words: NUL-terminated in place, at most `limit` of them.
uint16_t ReadWords(char* tail, char** words, uint16_t limit) {
    uint16_t length = DosFarByte(DosPspSegment, PSP_COMMAND_TAIL);
    for (uint16_t i = 0; i < length && i + 1 < TAIL_LIMIT; i++)
        tail[i] = static_cast<char>(
            DosFarByte(DosPspSegment, static_cast<uint16_t>(PSP_COMMAND_TAIL + 1 + i)));
    tail[length < TAIL_LIMIT ? length : TAIL_LIMIT - 1] = 0;
    uint16_t count = 0;
    for (char* at = tail; *at;) {
        while (*at == ' ' || *at == '\t' || *at == '\r')
            *at++ = 0;
        if (!*at)
            break;
        if (count == limit)
            return limit + 1;
        words[count++] = at;
        while (*at && *at != ' ' && *at != '\t' && *at != '\r')
            at++;
    }
    return count;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Same(const char* word, const char* upper) {
    while (*word && Upper(*word) == *upper)
        word++, upper++;
    return !*word && !*upper;
}

} // namespace

int ProgramMain(int, char**) {
    char tail[TAIL_LIMIT];
    char* words[2];
    uint16_t count = ReadWords(tail, words, 2);
    bool esc = count == 2 && Same(words[0], "ESC");
    bool hold = count == 2 && Same(words[0], "HOLD");
    uint16_t length = 0;
    while (count == 2 && words[1][length])
        length++;
    if (!(esc || hold) || length >= NAME_LIMIT) {
        PlatformConsoleLine("Usage: ONCREATE ESC|HOLD NAME: NAME a file name or the end of a "
                            "path, at most 79 characters");
        return 1;
    }
    for (uint16_t i = 0; i < length; i++)
        ResidentCodeByte(&OnCreateName[i], static_cast<uint8_t>(Upper(words[1][i])));
    ResidentCodeWord(&OnCreateLength, length);
    ResidentCodeByte(&OnCreateAction, hold ? ACTION_HOLD : ACTION_ESC);
    ResidentCodeByte(&OnCreateState, ARMED);
    ResidentHook(0x21, OnCreateHook, OnCreateOldVector);
    ResidentEnd();
}

// The hook, in the code segment and with its state there: it runs inside any program's int 21h
// call, with that program's DS and stack. It keeps every register and the flags it was called
// with, and leaves by a far jump to the vector it replaced, with the caller's frame untouched.
asm(R"(
    .section .text.oncreate,"ax",@progbits
    .code16
    .globl OnCreateHook, OnCreateName, OnCreateLength
    .globl OnCreateState, OnCreateAction, OnCreateOldVector
OnCreateHook:
    pushf
    cmpb    $1, %cs:OnCreateState
    jne     9f
    push    %si
    cmp     $0x6C, %ah          # extended open or create: the path is at DS:SI
    je      2f
    cmp     $0x3C, %ah          # create, and create new: at DS:DX
    je      1f
    cmp     $0x5B, %ah
    jne     8f
1:  mov     %dx, %si
2:  push    %ax
    push    %bx
    push    %cx
    push    %di
    mov     %si, %di            # DI to the path's end
3:  cmpb    $0, (%di)
    je      4f
    inc     %di
    jmp     3b
4:  mov     %cs:OnCreateLength, %cx
    mov     %di, %ax
    sub     %si, %ax
    cmp     %cx, %ax
    jb      7f                  # the path is shorter than the name
    mov     $OnCreateName, %bx
    add     %cx, %bx
5:  jcxz    6f                  # from the back: the name against the path's end
    dec     %di
    dec     %bx
    dec     %cx
    mov     (%di), %al
    cmp     $0x61, %al          # 'a' to 'z' upper-cased
    jb      51f
    cmp     $0x7A, %al
    ja      51f
    sub     $0x20, %al
51: cmp     %cs:(%bx), %al
    jne     7f
    jmp     5b
6:  cmp     %si, %di            # the name starts the path, or a level of it
    je      61f
    mov     -1(%di), %al
    cmp     $0x5C, %al          # '\'
    je      61f
    cmp     $0x2F, %al          # '/'
    je      61f
    cmp     $0x3A, %al          # ':'
    jne     7f
61: call    OnCreateAct
7:  pop     %di
    pop     %cx
    pop     %bx
    pop     %ax
8:  pop     %si
9:  popf
    ljmp    *%cs:OnCreateOldVector

# The action, once: ESC queued, or a key waited for and taken. Keeps every register.
OnCreateAct:
    movb    $0, %cs:OnCreateState
    push    %ax
    push    %cx
    cmpb    $1, %cs:OnCreateAction
    je      1f
    mov     $0x011B, %cx        # ESC: scan code 01h, character 1Bh
    mov     $0x05, %ah
    int     $0x16
    jmp     2f
1:  mov     $0x00, %ah
    int     $0x16
2:  pop     %cx
    pop     %ax
    ret

OnCreateOldVector:
    .word   0, 0
OnCreateLength:
    .word   0
OnCreateState:
    .byte   0
OnCreateAction:
    .byte   0
OnCreateName:
    .fill   80, 1, 0
    .text
    .code16gcc
)");
