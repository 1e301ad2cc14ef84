; Polls the display controller's status with interrupts off and counts the
; reads that show the vertical-blank bit. Each pass waits for the bit, then
; polls for about a frame and a half (39 x 256 reads of 18 cycles: 179,946
; cycles against a frame's 119,665), which takes in the next vertical blank
; and no other: on the console the bit shows once. The count is on screen
; and in RAM.
;
; RAM: $2300 the count of the last pass (word), $2302 the passes done (byte).
.include "hardware.inc"
.include "text.inc"

SEEN   = $2300
PASSES = $2302

.zeropage
count:  .res 2

.code
reset:  card_start
        lda #$07                ; nothing may interrupt
        sta a:IRQ_MASK
        st0 #VDC_CR
        st1 #$00
        st2 #$00
        lda #1                  ; 256 x 224
        jsr set_mode
        jsr text_init
        text_at 2, 4
        text_string title
        st0 #VDC_RCR            ; no raster match
        st1 #$00
        st2 #$00
        st0 #VDC_CR             ; background, vertical-blank request on
        st1 #$88
        st2 #$00
        stz PASSES

pass:   lda a:VDC_AR
        and #$20
        beq pass
        stz count
        stz count + 1
        ldy #39
        ldx #0
@poll:  lda a:VDC_AR            ; 6
        and #$20                ; 2
        beq @next               ; 4 taken
        inc count               ; the rare case: no matter its cycles
        bne @next
        inc count + 1
@next:  dex                     ; 2
        bne @poll               ; 4
        dey
        bne @poll

        lda count
        sta SEEN
        sta text_num
        lda count + 1
        sta SEEN + 1
        sta text_num + 1
        text_at 2, 6
        text_string seen_text
        jsr text_number
        inc PASSES
        bra pass

title:      .asciiz "STATUS BIT 5 IN A FRAME"
seen_text:  .asciiz "SEEN"

no_irq: rti

        .include "text_common.s"

.segment "VECTORS"
        .word no_irq
        .word no_irq
        .word no_irq
        .word no_irq
        .word reset
