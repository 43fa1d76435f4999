// dlist.cpp - the ring lists of dlist.h.

#include "support/dlist.h"

#include "support/mem.h"

static_assert(sizeof(DListNode) == MEM_NODE_BYTES, "a list record is one allocator node");

DList* DListCreate(void) {
    DList* head = static_cast<DList*>(MemAllocNode());
    if (!head)
        return nullptr;
    head->next = head;
    head->prev = head;
    head->owner = head;
    return head;
}

void DListDestroy(DList* list) {
    if (!list)
        return;
    while (list->next != list)
        DListRemove(list->next);
    MemFreeNode(list);
}

DListNode* DListAppend(DList* list, DListValue value) {
    if (!list)
        return nullptr;
    DListNode* node = static_cast<DListNode*>(MemAllocNode());
    if (!node)
        return nullptr;
    node->data = value;
    node->prev = list->prev;
    node->next = list;
    node->owner = list;
    list->prev->next = node;
    list->prev = node;
    list->data++;
    return node;
}

DListValue DListRemove(DListNode* node) {
    if (!node)
        return 0;
    node->next->prev = node->prev;
    node->prev->next = node->next;
    DListValue value = node->data;
    node->owner->data--;
    MemFreeNode(node);
    return value;
}

DListNode* DListFirst(DList* list) {
    if (!list || list->next == list)
        return nullptr;
    return list->next;
}

DListNode* DListNext(DListNode* node) {
    DListNode* following = node->next;
    return following->owner == following ? nullptr : following;
}

DListValue DListData(DListNode* node) {
    return node->data;
}
