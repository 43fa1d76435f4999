// dlist.h - circular doubly linked lists of plain values, each list known by its head.
//
// Head and nodes form one ring: from the head, next visits the nodes in the order they were
// appended and comes back to the head; prev runs the ring backwards. The head is the one
// element whose owner is itself, which is how a walk finds its end, and its data holds the
// number of nodes. A list stores values only and never releases what they stand for.
//
// A walk: DListFirst, then DListData and DListNext node by node until DListNext gives null.
// The records behind the values may be released during a walk; the nodes must stay until
// it is over.
//
// Callers may rely on:
// - Records come from MemAllocNode and go back through MemFreeNode.
// - DListCreate and DListAppend give null when there is no memory; a failed append leaves
//   the list as it was.
// - A null list is accepted by DListAppend (null), DListFirst (null) and DListDestroy
//   (nothing); a null node by DListRemove (0, which a stored 0 also gives).
// - DListNext and DListData want a node; DListRemove must never be given a head.
#ifndef DUNMERE_SUPPORT_DLIST_H
#define DUNMERE_SUPPORT_DLIST_H

#include <stdint.h>

// 32 bits on DOS, where a data pointer fits in that; pointer-wide on the 64-bit host, so
// the same callers can store record addresses on both builds.
typedef uintptr_t DListValue;

typedef struct DListNode {
    struct DListNode* next;
    struct DListNode* prev;
    struct DListNode* owner; // the head of the list; the head itself in a head
    DListValue data;         // the value; the number of nodes in a head
} DListNode;

typedef DListNode DList;

DList* DListCreate(void);
void DListDestroy(DList* list);
DListNode* DListAppend(DList* list, DListValue value);
DListValue DListRemove(DListNode* node);
DListNode* DListFirst(DList* list);
DListNode* DListNext(DListNode* node);
DListValue DListData(DListNode* node);

#endif
