/* The remote-command channel's receiving side (private to the module and its tests). */
#ifndef CINSTRP_RPC_H
#define CINSTRP_RPC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the channel started and forgets any partly received command; the first half of cinstr_qipe_rpc_init,
 * which then sends the command list. */
void cinstrp_rpc_start_receiving(void);

#ifdef __cplusplus
}
#endif

#endif /* CINSTRP_RPC_H */
