; The calibrated wait of the cards that step a count until a status read
; sees an event (vblank_timing.s, vram_slots.s): aim points wait_vec into
; wait_even's or wait_odd's NOPs for the count in target, a wait of target -
; PREFIX cycles. The card defines PREFIX, WAIT_NOPS, the two slides of
; WAIT_NOPS NOPs (an even wait ends in a JMP, 4 cycles, an odd one in PHP
; and PLP, 7) and the zero-page target, wcyc, base and w_odd.
aim:    sec
        lda target
        sbc #<PREFIX
        sta wcyc
        lda target + 1
        sbc #>PREFIX
        sta wcyc + 1
        lda wcyc
        and #1
        sta w_odd
        beq @even
        sec
        lda wcyc
        sbc #7
        sta wcyc
        bcs @odd
        dec wcyc + 1
@odd:   lda #<(wait_odd + WAIT_NOPS)
        ldx #>(wait_odd + WAIT_NOPS)
        bra @set
@even:  sec
        lda wcyc
        sbc #4
        sta wcyc
        bcs @even2
        dec wcyc + 1
@even2: lda #<(wait_even + WAIT_NOPS)
        ldx #>(wait_even + WAIT_NOPS)
@set:   sta base
        stx base + 1
        lsr wcyc + 1            ; the NOPs to run
        ror wcyc
        sec
        lda base
        sbc wcyc
        sta wait_vec
        lda base + 1
        sbc wcyc + 1
        sta wait_vec + 1
        rts
