; The stepped count of the cards that find, as a console test program does,
; the least count of cycles at which a status read sees an event
; (vblank_timing.s, vram_slots.s). The card's handler keeps `stage` (0
; settling, 2 coarse, 4 the first frame of a pair, 6 the second) and jumps to
; its stage; `first`, `settling` and `coarse` are the stages both cards run
; alike, the card's own `second` takes the pair and calls `record` with the
; figure in target, and every stage ends in the card's `restart`. The card
; defines COARSE, LAST, PREFIX, WAIT_NOPS, the two wait slides of WAIT_NOPS
; NOPs (an even wait ends in a JMP, 4 cycles, an odd one in PHP and PLP, 7)
; and the zero-page seen, seen0, stage, settle, target, wcyc, base, w_odd.

first:  lda seen
        sta seen0
        lda #6
        sta stage
        jmp restart

settling:
        dec settle
        bne @wait
        lda #2
        sta stage
@wait:  jmp restart

coarse: lda seen
        beq @up
        sec                     ; seen: one at a time from a step below
        lda target
        sbc #COARSE
        sta target
        bcs @pair
        dec target + 1
@pair:  lda #4
        sta stage
        jsr aim
        jmp restart
@up:    clc
        lda target
        adc #COARSE
        sta target
        bcc @room
        inc target + 1
@room:  lda target + 1          ; beyond the slides: none found
        cmp #>LAST
        bcc @aim
        bne @none
        lda target
        cmp #<LAST
        bcc @aim
@none:  stz target
        stz target + 1
        jsr record
        jmp restart
@aim:   jsr aim
        jmp restart

; wait_vec and w_odd for the count in target: a wait of target - PREFIX.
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
