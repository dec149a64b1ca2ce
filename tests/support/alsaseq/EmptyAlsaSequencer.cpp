// Test-only: preloaded into Qtractor, which will not start its audio engine without
// an ALSA sequencer, while test machines (containers, CI) have no /dev/snd at all.
// This is a sequencer on which this process is the only client: it opens, keeps its
// own ports and queue, never has input (its poll descriptor never fires), and drops
// whatever is sent. Nothing of it ships; only the snd_seq_* calls Qtractor makes are
// here, every other ALSA call still reaches the real libasound.

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The one client number that the lookups below accept. Addresses store it as an unsigned char, so
// it must stay below 256.
constexpr int ownClientId = 128;
// Port numbers are indexes from 0 to 63 into the arrays of the sequencer, and have to fit an
// unsigned char as well.
constexpr int maxPorts = 64;
constexpr std::size_t nameLength = 64;

void copyName (char* destination, const char* source)
{
    // A null name becomes an empty one. strncpy writes no terminator when the source fills the
    // space, so the next line sets it; longer names are cut to 63 characters. The destination must
    // have room for nameLength bytes.
    std::strncpy (destination, source != nullptr ? source : "", nameLength - 1);
    destination[nameLength - 1] = '\0';
}
} // namespace

// The ALSA header declares this type and those below without their contents, so callers reach the
// fields through functions alone and the layout can be chosen here. Their sizeof functions must
// report these layouts.
struct _snd_seq_queue_tempo
{
    unsigned int tempo;
    int ppq;
    unsigned int skew;
    unsigned int skewBase;
};

// The whole state behind a handle. It comes from calloc, so no constructor runs and all fields
// must be valid when zero: no port in use, empty names.
struct _snd_seq
{
    char clientName[nameLength];
    // Decides whether a port exists. Deleting a port clears just this flag; its old name and
    // capability stay until the number is given out again.
    bool portInUse[maxPorts];
    char portName[maxPorts][nameLength];
    unsigned int portCapability[maxPorts];
    int neverReadable[2]; // a pipe nobody writes to: poll() on it only times out
    snd_seq_queue_tempo_t queueTempo;
};

struct _snd_seq_client_info
{
    int client;
    char name[nameLength];
};

struct _snd_seq_port_info
{
    snd_seq_addr_t addr;
    char name[nameLength];
    unsigned int capability;
    // The three timestamp settings stay in this record. They are not copied to the sequencer, so
    // reading a port's info does not bring them back.
    int timestamping;
    int timestampReal;
    int timestampQueue;
};

struct _snd_seq_queue_status
{
    snd_seq_tick_time_t tick;
};

struct _snd_seq_queue_timer
{
    int type;
    // A borrowed pointer: the caller's id is neither copied nor freed here.
    snd_timer_id_t* id;
};

struct _snd_seq_remove_events
{
    // Kept for the setter's sake; snd_seq_remove_events does not look at it, as nothing is ever
    // queued.
    unsigned int condition;
};

struct _snd_seq_port_subscribe
{
    snd_seq_addr_t sender;
    snd_seq_addr_t dest;
};

struct _snd_seq_query_subscribe
{
    snd_seq_addr_t root;
    int type;
    int index;
};

extern "C" {

// The name, stream direction and mode are ignored. Failure gives a negative error number and
// leaves the caller's handle untouched; success hands over a sequencer that snd_seq_close has to
// free.
int snd_seq_open (snd_seq_t** handle, const char*, int, int)
{
    auto* seq = static_cast<snd_seq_t*> (std::calloc (1, sizeof (snd_seq_t)));
    if (seq == nullptr)
        return -ENOMEM;
    // Close-on-exec keeps the pipe out of programs this process starts, and non-blocking keeps a
    // stray read from hanging.
    if (pipe2 (seq->neverReadable, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::free (seq);
        return -errno;
    }
    // The tempo is in microseconds per quarter note, so 500000 means 120 beats a minute, with 96
    // ticks to each. Skew equal to its base means normal speed.
    seq->queueTempo = { 500000, 96, 0x10000, 0x10000 };
    *handle = seq;
    return 0;
}

// Ends the life of the handle and of the descriptor that snd_seq_poll_descriptors gave out, so
// polling has to stop first.
int snd_seq_close (snd_seq_t* seq)
{
    close (seq->neverReadable[0]);
    close (seq->neverReadable[1]);
    std::free (seq);
    return 0;
}

int snd_seq_client_id (snd_seq_t*) { return ownClientId; }

int snd_seq_set_client_name (snd_seq_t* seq, const char* name)
{
    copyName (seq->clientName, name);
    return 0;
}

// Has to agree with the number of entries snd_seq_poll_descriptors fills in, since callers size
// their array by it.
int snd_seq_poll_descriptors_count (snd_seq_t*, short) { return 1; }

int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events)
{
    // Without room for one entry nothing is written, and 0 tells the caller so.
    if (space < 1)
        return 0;
    // The sequencer holds the write end open as well; if it were closed, poll would report a
    // hang-up on this end instead of staying quiet.
    pfds[0].fd = seq->neverReadable[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}

// --- ports

int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int)
{
    // Takes the lowest free number, so one freed by a deletion is used again: with 0, 1 and 2 open
    // and 1 deleted, the next port is 1. When all 64 are taken the call fails.
    for (int port = 0; port < maxPorts; ++port)
    {
        if (! seq->portInUse[port])
        {
            seq->portInUse[port] = true;
            copyName (seq->portName[port], name);
            seq->portCapability[port] = caps;
            return port;
        }
    }
    return -ENOMEM;
}

int snd_seq_delete_simple_port (snd_seq_t* seq, int port)
{
    // The range is checked before the flag, so a bad number never indexes the array. Deleting a
    // port twice gives -ENOENT the second time.
    if (port < 0 || port >= maxPorts || ! seq->portInUse[port])
        return -ENOENT;
    seq->portInUse[port] = false;
    return 0;
}

// Fills the caller's record from the stored port. For another client, or a number not in use, it
// returns -ENOENT and leaves the record as it was.
int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info)
{
    if (client != ownClientId || port < 0 || port >= maxPorts || ! seq->portInUse[port])
        return -ENOENT;
    info->addr.client = static_cast<unsigned char> (client);
    info->addr.port = static_cast<unsigned char> (port);
    copyName (info->name, seq->portName[port]);
    info->capability = seq->portCapability[port];
    return 0;
}

int snd_seq_get_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    return snd_seq_get_any_port_info (seq, ownClientId, port, info);
}

int snd_seq_set_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    if (port < 0 || port >= maxPorts || ! seq->portInUse[port])
        return -ENOENT;
    // The port argument chooses the target, whatever address the record holds. The name and
    // capability are copied over; the other fields are not stored.
    copyName (seq->portName[port], info->name);
    seq->portCapability[port] = info->capability;
    return 0;
}

// Callers know the type by its size alone and allocate that many bytes themselves, so this must
// match the struct above. The same goes for the other sizeof functions.
size_t snd_seq_port_info_sizeof() { return sizeof (snd_seq_port_info_t); }
void snd_seq_port_info_set_client (snd_seq_port_info_t* info, int client) { info->addr.client = static_cast<unsigned char> (client); }
void snd_seq_port_info_set_port (snd_seq_port_info_t* info, int port) { info->addr.port = static_cast<unsigned char> (port); }
int snd_seq_port_info_get_port (const snd_seq_port_info_t* info) { return info->addr.port; }
// Points into the record, so it lasts as long as that does and changes when the record is filled
// again.
const char* snd_seq_port_info_get_name (const snd_seq_port_info_t* info) { return info->name; }
unsigned int snd_seq_port_info_get_capability (const snd_seq_port_info_t* info) { return info->capability; }
void snd_seq_port_info_set_timestamping (snd_seq_port_info_t* info, int enable) { info->timestamping = enable; }
void snd_seq_port_info_set_timestamp_real (snd_seq_port_info_t* info, int real) { info->timestampReal = real; }
void snd_seq_port_info_set_timestamp_queue (snd_seq_port_info_t* info, int queue) { info->timestampQueue = queue; }

// --- clients: this one alone, and no other to find

int snd_seq_get_any_client_info (snd_seq_t* seq, int client, snd_seq_client_info_t* info)
{
    // Any other number is reported as missing, just as an unused port is.
    if (client != ownClientId)
        return -ENOENT;
    info->client = client;
    copyName (info->name, seq->clientName);
    return 0;
}

// An error on the first call ends a caller's loop over clients at once. Even this process's own
// client is not listed; it is found by its number through snd_seq_get_any_client_info. The port
// loop below ends the same way.
int snd_seq_query_next_client (snd_seq_t*, snd_seq_client_info_t*) { return -ENOENT; }
int snd_seq_query_next_port (snd_seq_t*, snd_seq_port_info_t*) { return -ENOENT; }

size_t snd_seq_client_info_sizeof() { return sizeof (snd_seq_client_info_t); }
void snd_seq_client_info_set_client (snd_seq_client_info_t* info, int client) { info->client = client; }
int snd_seq_client_info_get_client (const snd_seq_client_info_t* info) { return info->client; }
const char* snd_seq_client_info_get_name (snd_seq_client_info_t* info) { return info->name; }

// --- subscriptions: nobody else to connect to

int snd_seq_subscribe_port (snd_seq_t*, snd_seq_port_subscribe_t*) { return -ENOENT; }
int snd_seq_unsubscribe_port (snd_seq_t*, snd_seq_port_subscribe_t*) { return -ENOENT; }
// Fails for every index, so a caller that counts up from 0 stops at the first.
int snd_seq_query_port_subscribers (snd_seq_t*, snd_seq_query_subscribe_t*) { return -ENOENT; }

size_t snd_seq_port_subscribe_sizeof() { return sizeof (snd_seq_port_subscribe_t); }
// The address is copied, so the caller's own may go away afterwards.
void snd_seq_port_subscribe_set_sender (snd_seq_port_subscribe_t* sub, const snd_seq_addr_t* addr) { sub->sender = *addr; }
void snd_seq_port_subscribe_set_dest (snd_seq_port_subscribe_t* sub, const snd_seq_addr_t* addr) { sub->dest = *addr; }

size_t snd_seq_query_subscribe_sizeof() { return sizeof (snd_seq_query_subscribe_t); }
void snd_seq_query_subscribe_set_root (snd_seq_query_subscribe_t* query, const snd_seq_addr_t* addr) { query->root = *addr; }
void snd_seq_query_subscribe_set_type (snd_seq_query_subscribe_t* query, snd_seq_query_subs_type_t type) { query->type = type; }
void snd_seq_query_subscribe_set_index (snd_seq_query_subscribe_t* query, int index) { query->index = index; }
int snd_seq_query_subscribe_get_index (const snd_seq_query_subscribe_t* query) { return query->index; }
// No query ever succeeds and fills in a subscriber, so this hands back the address that was set as
// the root. The pointer lasts as long as the query.
const snd_seq_addr_t* snd_seq_query_subscribe_get_addr (const snd_seq_query_subscribe_t* query) { return &query->root; }

// --- the queue: it exists and keeps its tempo, and its clock stands still

int snd_seq_alloc_queue (snd_seq_t*) { return 0; }
// There is nothing to release: the queue has no storage beyond the tempo inside the sequencer, and
// its number is 0 each time one is allocated.
int snd_seq_free_queue (snd_seq_t*, int) { return 0; }
// Starting, stopping and other commands report success without changing anything, so a caller
// waiting for the tick to advance would wait forever.
int snd_seq_control_queue (snd_seq_t*, int, int, int, snd_seq_event_t*) { return 0; }
int snd_seq_set_queue_timer (snd_seq_t*, int, snd_seq_queue_timer_t*) { return 0; }

int snd_seq_get_queue_status (snd_seq_t*, int, snd_seq_queue_status_t* status)
{
    // The tick is 0 whatever the tempo and whichever queue is asked for.
    status->tick = 0;
    return 0;
}

int snd_seq_get_queue_tempo (snd_seq_t* seq, int, snd_seq_queue_tempo_t* tempo)
{
    *tempo = seq->queueTempo;
    return 0;
}

// Takes over the whole record, so a caller should read the tempo first, change the fields it wants
// and write it back. Fields it never filled in, such as the skew base, would otherwise replace the
// stored ones.
int snd_seq_set_queue_tempo (snd_seq_t* seq, int, snd_seq_queue_tempo_t* tempo)
{
    seq->queueTempo = *tempo;
    return 0;
}

size_t snd_seq_queue_status_sizeof() { return sizeof (snd_seq_queue_status_t); }
snd_seq_tick_time_t snd_seq_queue_status_get_tick_time (const snd_seq_queue_status_t* status) { return status->tick; }

size_t snd_seq_queue_tempo_sizeof() { return sizeof (snd_seq_queue_tempo_t); }
void snd_seq_queue_tempo_set_tempo (snd_seq_queue_tempo_t* tempo, unsigned int value) { tempo->tempo = value; }
void snd_seq_queue_tempo_set_ppq (snd_seq_queue_tempo_t* tempo, int value) { tempo->ppq = value; }
void snd_seq_queue_tempo_set_skew (snd_seq_queue_tempo_t* tempo, unsigned int value) { tempo->skew = value; }
unsigned int snd_seq_queue_tempo_get_skew (const snd_seq_queue_tempo_t* tempo) { return tempo->skew; }
// Has no matching setter here; the value comes from snd_seq_open by way of
// snd_seq_get_queue_tempo. A caller needs it to scale a skew: half speed is half the base.
unsigned int snd_seq_queue_tempo_get_skew_base (const snd_seq_queue_tempo_t* tempo) { return tempo->skewBase; }

size_t snd_seq_queue_timer_sizeof() { return sizeof (snd_seq_queue_timer_t); }
void snd_seq_queue_timer_set_type (snd_seq_queue_timer_t* timer, snd_seq_queue_timer_type_t type) { timer->type = type; }
// The const is cast away just to store the pointer; nothing here writes through it.
void snd_seq_queue_timer_set_id (snd_seq_queue_timer_t* timer, const snd_timer_id_t* id) { timer->id = const_cast<snd_timer_id_t*> (id); }

// --- events: none arrive, and what is sent is dropped

int snd_seq_event_input (snd_seq_t*, snd_seq_event_t** event)
{
    *event = nullptr;
    // The answer of a non-blocking sequencer with nothing waiting. The call returns at once
    // whatever mode was asked for on opening, and the null event keeps callers from using a stale
    // pointer.
    return -EAGAIN;
}

int snd_seq_event_input_pending (snd_seq_t*, int) { return 0; }
// Zero reports success with nothing left in the output buffer, so callers have no reason to retry
// or to wait before sending more.
int snd_seq_event_output (snd_seq_t*, snd_seq_event_t*) { return 0; }
int snd_seq_event_output_direct (snd_seq_t*, snd_seq_event_t*) { return 0; }
int snd_seq_drain_output (snd_seq_t*) { return 0; }
int snd_seq_drop_output (snd_seq_t*) { return 0; }
int snd_seq_drop_input (snd_seq_t*) { return 0; }
// No event is ever handed out, so there is none to free.
int snd_seq_free_event (snd_seq_event_t*) { return 0; }
int snd_seq_remove_events (snd_seq_t*, snd_seq_remove_events_t*) { return 0; }

size_t snd_seq_remove_events_sizeof() { return sizeof (snd_seq_remove_events_t); }
void snd_seq_remove_events_set_condition (snd_seq_remove_events_t* remove, unsigned int condition) { remove->condition = condition; }
// This filter and the three after it are discarded, as there are no events to select from.
void snd_seq_remove_events_set_queue (snd_seq_remove_events_t*, int) {}
void snd_seq_remove_events_set_time (snd_seq_remove_events_t*, const snd_seq_timestamp_t*) {}
void snd_seq_remove_events_set_channel (snd_seq_remove_events_t*, int) {}
void snd_seq_remove_events_set_tag (snd_seq_remove_events_t*, int) {}

} // extern "C"
