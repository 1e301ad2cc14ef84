; Bank 0 of a 2 MiB card; the test appends the other 255 banks, each with
; its own number at offset 0x1000 (low byte, high byte). For n = 0 to 3 the
; card writes offset 0x1FF0 + n of bank 0 (the block select), maps banks
; 0x40, 0x7F and 0x01 at page 2 in turn and keeps the number each shows in
; work RAM at 0x2300 + 6n. It then writes its own code at 0xE100 (card ROM:
; ignored) and keeps what it reads back at 0x2320, and finally sets 0x2321.
.include "hardware.inc"

results = $2300

.segment "CODE"
.org $E000
reset:      card_start
            ldy #0              ; offset into results
            ldx #0              ; n
@block:     sta $FFF0, x        ; any value selects block n + 1
            lda #$40
            jsr read_bank
            lda #$7F
            jsr read_bank
            lda #$01
            jsr read_bank
            inx
            cpx #4
            bne @block

            lda #$A5
            sta a:target
            lda a:target
            sta results + $20
            lda #1
            sta results + $21
@idle:      bra @idle

; Maps bank A at page 2 and appends its number to the results.
read_bank:  tam #$04
            lda $5000
            sta results, y
            iny
            lda $5001
            sta results, y
            iny
            rts

            .res $E100 - *
target:     .byte $3C

            .res $F000 - *
            .word 0             ; bank 0's own number

no_irq:     rti
            .reloc

.segment "VECTORS"
            .word no_irq
            .word no_irq
            .word no_irq
            .word no_irq
            .word reset
