// The binary contract between a plugin object and the firmware that loads it.
//
// This is the only header shared by the plugins and by scanhost. On the
// plugin side the address fields are real pointers (32-bit ARM). scanhost
// defines QUARLO_GUEST_LAYOUT: there the same layouts describe guest memory,
// so every address field is a 32-bit word.
#ifndef QUARLO_CONTRACT_H
#define QUARLO_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

#ifdef QUARLO_GUEST_LAYOUT
#define QUARLO_ADDR(T) uint32_t
#else
#define QUARLO_ADDR(T) T *
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Service numbers carried in ServiceBlock::service.
enum QuarloService {
    QUARLO_SVC_FORK = 2,
    QUARLO_SVC_READ = 3,
    QUARLO_SVC_WRITE = 4,
    QUARLO_SVC_OPEN = 5,
    QUARLO_SVC_CLOSE = 6,
    QUARLO_SVC_ISATTY = 7,
    QUARLO_SVC_RENAME = 8,
    QUARLO_SVC_LINK = 9,
    QUARLO_SVC_UNLINK = 10,
    QUARLO_SVC_EXECVE = 11,
    QUARLO_SVC_MALLOC = 12,
    QUARLO_SVC_CALLOC = 13,
    QUARLO_SVC_FREE = 14,
    QUARLO_SVC_REALLOC = 15,
    QUARLO_SVC_REGISTER_APIS = 16,
    QUARLO_SVC_BEEP_LED_IO = 17,
    QUARLO_SVC_LSEEK = 19,
    QUARLO_SVC_GETPID = 20,
    QUARLO_SVC_DECODER_MAYCONTINUE = 21,
    QUARLO_SVC_DECODER_PROCESSRESULT = 22,
    QUARLO_SVC_DECODER_MSTIMER = 23,
    QUARLO_SVC_DIV64 = 24,
    QUARLO_SVC_SBRK = 25,
    QUARLO_SVC_HEAP_SELECT = 26,
    QUARLO_SVC_FSTAT = 28,
    QUARLO_SVC_KILL = 37,
    QUARLO_SVC_TIMES = 43,
    QUARLO_SVC_STAT = 106,
    QUARLO_SVC_WAIT = 114,
};

// The second word of every beep_led_io request.
enum { QUARLO_BEEP_LED_MODE = 6 };

// Answer of service 26 that selects the host heap; any other answer selects
// the plugin's local heap.
enum { QUARLO_HEAP_HOST = -1 };

// Mode word written by the status stubs (regular file).
enum { QUARLO_STAT_MODE_REGULAR = 0x8000 };

// One request to the host, built on the stub's stack.
typedef struct ServiceBlock {
    uint8_t service;
    uint8_t unused[3];
    uint32_t param1;
    uint32_t param2;
    uint32_t param3;
    uint32_t reserved1;
    uint32_t reserved2;
    int32_t error;
} ServiceBlock;

// The host's record of one decoded read.
typedef struct ScanDataRecord {
    uint32_t host_word;
    QUARLO_ADDR(unsigned char) data;
    int32_t char_count;
    int32_t char_size;
    uint8_t code_id;
} ScanDataRecord;

typedef int QuarloInitFn(uint32_t host_context);
typedef void QuarloCleanupFn(void);
typedef int QuarloDataEditFn(ScanDataRecord *record);
typedef int QuarloProcessingBarcodeFn(const char *text, int length);
typedef int QuarloReservedFn(const char *text);
typedef int QuarloGetVersionFn(void *unused);

// The table of entries registered with the host at start-up.
typedef struct EntryTable {
    uint32_t header_word;
    QUARLO_ADDR(QuarloDataEditFn) data_edit;
    QUARLO_ADDR(QuarloProcessingBarcodeFn) processing_barcode;
    QUARLO_ADDR(QuarloReservedFn) reserved_entry;
    QUARLO_ADDR(QuarloGetVersionFn) get_version;
} EntryTable;

enum { QUARLO_TEXT_FIELD = 64, QUARLO_SHORT_NAME_FIELD = 256 };

// The descriptor `_this_plugin`, alone in section ".this_plugin".
typedef struct PluginDescriptor {
    char title[QUARLO_TEXT_FIELD];
    uint32_t header_word;
    QUARLO_ADDR(QuarloInitFn) init;
    QUARLO_ADDR(QuarloCleanupFn) cleanup;
    uint32_t spare_word;
    uint8_t tag[4];
    char vendor[QUARLO_TEXT_FIELD];
    char version_major[QUARLO_TEXT_FIELD];
    char version_minor[QUARLO_TEXT_FIELD];
    char version_revision[QUARLO_TEXT_FIELD];
    char extra_text[QUARLO_TEXT_FIELD];
    char build_date[QUARLO_TEXT_FIELD];
    char short_name[QUARLO_SHORT_NAME_FIELD];
    char file_name[QUARLO_TEXT_FIELD];
} PluginDescriptor;

#define QUARLO_DESCRIPTOR_SECTION ".this_plugin"
#define QUARLO_DESCRIPTOR_SYMBOL "_this_plugin"
#define QUARLO_SYSCALL_SYMBOL "quarlo_syscall"

#ifdef __cplusplus
}
#endif

// Layout checks for the 32-bit target (and for scanhost's guest view).
#if defined(__cplusplus) && (defined(QUARLO_GUEST_LAYOUT) || UINTPTR_MAX == 0xFFFFFFFFu)
static_assert(sizeof(ServiceBlock) == 28, "ServiceBlock is 28 bytes");
static_assert(offsetof(ServiceBlock, service) == 0, "service");
static_assert(offsetof(ServiceBlock, param1) == 4, "param1");
static_assert(offsetof(ServiceBlock, param2) == 8, "param2");
static_assert(offsetof(ServiceBlock, param3) == 12, "param3");
static_assert(offsetof(ServiceBlock, reserved1) == 16, "reserved1");
static_assert(offsetof(ServiceBlock, reserved2) == 20, "reserved2");
static_assert(offsetof(ServiceBlock, error) == 24, "error");

static_assert(offsetof(ScanDataRecord, host_word) == 0, "host_word");
static_assert(offsetof(ScanDataRecord, data) == 4, "data");
static_assert(offsetof(ScanDataRecord, char_count) == 8, "char_count");
static_assert(offsetof(ScanDataRecord, char_size) == 12, "char_size");
static_assert(offsetof(ScanDataRecord, code_id) == 16, "code_id");

static_assert(sizeof(EntryTable) == 20, "EntryTable is 20 bytes");
static_assert(offsetof(EntryTable, data_edit) == 4, "data_edit");
static_assert(offsetof(EntryTable, processing_barcode) == 8, "processing_barcode");
static_assert(offsetof(EntryTable, reserved_entry) == 12, "reserved_entry");
static_assert(offsetof(EntryTable, get_version) == 16, "get_version");

static_assert(sizeof(PluginDescriptor) == 788, "PluginDescriptor is 788 bytes");
static_assert(offsetof(PluginDescriptor, header_word) == 64, "header_word");
static_assert(offsetof(PluginDescriptor, init) == 68, "init");
static_assert(offsetof(PluginDescriptor, cleanup) == 72, "cleanup");
static_assert(offsetof(PluginDescriptor, spare_word) == 76, "spare_word");
static_assert(offsetof(PluginDescriptor, tag) == 80, "tag");
static_assert(offsetof(PluginDescriptor, vendor) == 84, "vendor");
static_assert(offsetof(PluginDescriptor, version_major) == 148, "version_major");
static_assert(offsetof(PluginDescriptor, version_minor) == 212, "version_minor");
static_assert(offsetof(PluginDescriptor, version_revision) == 276, "version_revision");
static_assert(offsetof(PluginDescriptor, extra_text) == 340, "extra_text");
static_assert(offsetof(PluginDescriptor, build_date) == 404, "build_date");
static_assert(offsetof(PluginDescriptor, short_name) == 468, "short_name");
static_assert(offsetof(PluginDescriptor, file_name) == 724, "file_name");
#endif

#endif
