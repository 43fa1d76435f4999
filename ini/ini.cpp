// ini.cpp - the configuration file store of ini.h, on the allocator, the lists and the
// platform's text streams.

#include "ini/ini.h"

#include "platform/platform.h"
#include "base/text.h"
#include "support/mem.h"

static_assert(sizeof(void*) != 4 || sizeof(IniFile) == 9, "the store record is 9 bytes on DOS");
static_assert(sizeof(void*) != 4 || sizeof(IniSection) == 36, "a section is 36 bytes on DOS");
static_assert(sizeof(IniKey) == 112, "a key is 112 bytes");

namespace {

// Room for a DOS path with its directory; the installer's own path buffers are this size.
const uint16_t INI_PATH_BYTES = 200;

// Copies length characters of src (fewer when the buffer is smaller) and ends the copy.
void CopySpan(char* dest, uint16_t size, const char* src, uint16_t length) {
    uint16_t at = 0;
    for (; at < length && at + 1u < size; at++)
        dest[at] = src[at];
    for (; at < size; at++)
        dest[at] = 0;
}

void SetMagic(IniFile* store, const char* magic) {
    for (int at = 0; at < 4; at++)
        store->magic[at] = magic[at];
}

IniSection* SectionAt(DListNode* node) {
    return reinterpret_cast<IniSection*>(DListData(node));
}

IniKey* KeyAt(DListNode* node) {
    return reinterpret_cast<IniKey*>(DListData(node));
}

DListValue ValueOf(const void* record) {
    return reinterpret_cast<DListValue>(record);
}

// Stores the value under section and key, adding either as needed; false when there was
// no memory for them. White space in the value becomes "_".
bool StoreValue(IniFile* store, const char* section, const char* key, const char* value) {
    IniSection* record = IniFindSection(store, section);
    if (!record)
        record = IniAddSection(store, section);
    if (!record)
        return false;
    IniKey* entry = IniFindKey(record, key);
    if (!entry)
        entry = IniAddKey(record, key);
    if (!entry)
        return false;
    TextCopy(entry->value, sizeof entry->value, value);
    for (char* at = entry->value; *at != 0; at++)
        if (IniLineIsSpace(*at))
            *at = '_';
    store->dirty = 1;
    return true;
}

// A key line's value under its name in the current section. False when the store could not
// take it.
bool LoadKeyLine(IniFile* store, const char* section, const char* text, const IniLine* line) {
    char name[INI_NAME_BYTES];
    CopySpan(name, sizeof name, text + line->nameAt, line->nameLength);
    char value[INI_VALUE_BYTES];
    TextCopy(value, sizeof value, text + line->valueAt);
    return StoreValue(store, section, name, value);
}

// A section line makes its name current, and the section exists from here on even if no
// key follows. False when the store could not take it.
bool LoadSectionLine(IniFile* store, char* section, const char* text, const IniLine* line) {
    CopySpan(section, INI_NAME_BYTES, text + line->nameAt, line->nameLength);
    return IniFindSection(store, section) || IniAddSection(store, section);
}

// Reads every line into the store. False as soon as a section or key finds no memory: a
// store that holds only part of the file would lose the rest at the next save.
bool LoadLines(IniFile* store, Stream* file) {
    char line[INI_LINE_BYTES];
    char section[INI_NAME_BYTES] = {0}; // the unnamed section until a section line
    while (!StreamEof(file) && !StreamError(file)) {
        uint16_t got = StreamGetLine(line, sizeof line, file);
        if (got == 0)
            break;
        IniLineClean(line, got);
        IniLine parsed;
        int kind = IniLineParse(line, &parsed);
        bool stored = true;
        if (kind == INI_LINE_KEY)
            stored = LoadKeyLine(store, section, line, &parsed);
        else if (kind == INI_LINE_SECTION)
            stored = LoadSectionLine(store, section, line, &parsed);
        if (!stored)
            return false;
    }
    return true;
}

// Writes one section's key lines; false when a write failed.
bool WriteKeys(Stream* file, IniSection* section) {
    for (DListNode* node = DListFirst(section->keys); node; node = DListNext(node)) {
        IniKey* key = KeyAt(node);
        if (StreamPrintf(file, "%s = %s\n", key->name, key->value) < 0)
            return false;
    }
    return true;
}

// The unnamed section goes first and without a section line, so that its keys come back
// into it on the next load.
bool WriteStore(Stream* file, IniFile* store) {
    IniSection* unnamed = IniFindSection(store, "");
    if (unnamed && !WriteKeys(file, unnamed))
        return false;
    for (DListNode* node = DListFirst(store->sections); node; node = DListNext(node)) {
        IniSection* section = SectionAt(node);
        if (section == unnamed)
            continue;
        if (StreamPrintf(file, "\n[%s]\n", section->name) < 0 || !WriteKeys(file, section))
            return false;
    }
    return StreamPrintf(file, "\n\n") >= 0;
}

// Writes the store to the temporary file and puts it in the old file's place. 0, or 1 when
// the file could not be written.
int WriteAndReplace(const char* path, IniFile* store) {
    char temp[INI_PATH_BYTES];
    Stream* file = PlatformCreateSpare(temp, sizeof temp, path, "w");
    if (!file)
        return 1;
    bool written = WriteStore(file, store);
    written = StreamFlush(file) == 0 && written;
    written = StreamError(file) == 0 && written;
    written = StreamClose(file) == 0 && written;
    if (!written) {
        PlatformDeleteFile(temp);
        return 1;
    }
    return PlatformReplaceFile(temp, path) == 0 ? 0 : 1;
}

// A section's keys, their list and the section record itself.
void FreeSection(IniSection* section) {
    for (DListNode* entry = DListFirst(section->keys); entry; entry = DListNext(entry))
        MemFree(KeyAt(entry));
    DListDestroy(section->keys);
    MemFree(section);
}

} // namespace

IniFile* IniLoad(const char* path) {
    Stream* file = StreamOpen(path, "r");
    IniFile* store = static_cast<IniFile*>(MemAlloc(sizeof(IniFile)));
    if (store) {
        SetMagic(store, INI_MAGIC);
        store->sections = DListCreate();
        if (!store->sections) {
            MemFree(store);
            store = nullptr;
        }
    }
    if (store && file && !LoadLines(store, file)) {
        IniFree(store);
        store = nullptr;
    }
    if (store)
        store->dirty = 0;
    if (file)
        StreamClose(file);
    return store;
}

void IniSet(IniFile* store, const char* section, const char* key, const char* value) {
    if (store)
        StoreValue(store, section, key, value);
}

int IniSave(const char* path, IniFile* store) {
    if (!store)
        return 0;
    int result = store->dirty ? WriteAndReplace(path, store) : 0;
    IniFree(store);
    return result;
}

IniSection* IniFindSection(IniFile* store, const char* name) {
    if (!store)
        return nullptr;
    for (DListNode* node = DListFirst(store->sections); node; node = DListNext(node))
        if (TextEqual(SectionAt(node)->name, name))
            return SectionAt(node);
    return nullptr;
}

IniSection* IniAddSection(IniFile* store, const char* name) {
    if (!store)
        return nullptr;
    IniSection* section = static_cast<IniSection*>(MemAlloc(sizeof(IniSection)));
    if (!section)
        return nullptr;
    TextCopy(section->name, sizeof section->name, name);
    section->keys = DListCreate();
    // A section the store cannot hold, or one that could never take a key, is not kept.
    if (!section->keys || !DListAppend(store->sections, ValueOf(section))) {
        DListDestroy(section->keys);
        MemFree(section);
        return nullptr;
    }
    return section;
}

IniKey* IniFindKey(IniSection* section, const char* name) {
    if (!section)
        return nullptr;
    for (DListNode* node = DListFirst(section->keys); node; node = DListNext(node))
        if (TextEqual(KeyAt(node)->name, name))
            return KeyAt(node);
    return nullptr;
}

IniKey* IniAddKey(IniSection* section, const char* name) {
    if (!section)
        return nullptr;
    IniKey* key = static_cast<IniKey*>(MemAlloc(sizeof(IniKey)));
    if (!key)
        return nullptr;
    TextCopy(key->name, sizeof key->name, name);
    TextCopy(key->value, sizeof key->value, "");
    if (!DListAppend(section->keys, ValueOf(key))) {
        MemFree(key);
        return nullptr;
    }
    return key;
}

int IniHasRoom(IniFile* store, uint16_t sections, uint16_t keys) {
    if (!store)
        return 0;
    // The records are the ones a load or a set would add, through the same calls, so the
    // answer holds for the heap as it stands, and they go again at once.
    uint16_t added = 0;
    while (added < sections && IniAddSection(store, ""))
        added++;
    bool room = added == sections;
    IniSection* last = added != 0 ? SectionAt(store->sections->prev) : nullptr;
    for (uint16_t key = 0; room && key < keys; key++)
        room = last && IniAddKey(last, "");
    for (; added != 0; added--) {
        DListNode* node = store->sections->prev;
        FreeSection(SectionAt(node));
        DListRemove(node);
    }
    return room ? 1 : 0;
}

void IniFree(IniFile* store) {
    if (!store)
        return;
    for (DListNode* node = DListFirst(store->sections); node; node = DListNext(node))
        FreeSection(SectionAt(node));
    DListDestroy(store->sections);
    SetMagic(store, INI_FREED);
    MemFree(store);
}
