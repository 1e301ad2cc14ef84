; Streams VRAM with block transfers all frame long, display and blank
; alike: in turn 16 words of the 32 x 32 map (the letters shown, moving on
; one place a frame) and 16 words far from anything shown. The worst case
; for a display that draws each row where the beam is: most words it is
; given during the display land on the rows it has not drawn.
;
; RAM: $2300 the frames counted, the letters' offset.
.include "hardware.inc"
.include "text.inc"

FRAME    = $2300

.zeropage
status:   .res 1
map:      .res 2                ; the next map word written
far:      .res 2                ; the next word away from the picture

.bss
shown:    .res 64               ; the letters, from the frame's offset

.code
reset:  card_start
        lda #$07
        sta a:IRQ_MASK
        st0 #VDC_CR
        st1 #$00
        st2 #$00
        jsr text_init
        lda #1                  ; 256 x 224
        jsr set_mode
        stz FRAME
        stz map
        stz map + 1
        stz far
        lda #$60
        sta far + 1
        jsr letters
        st0 #VDC_CR             ; background and vertical-blank interrupt
        st1 #$88
        st2 #$00
        lda #$05
        sta a:IRQ_MASK
        cli

loop:   st0 #VDC_MAWR
        lda map
        sta a:VDC_DATA_LO
        lda map + 1
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        tia shown, VDC_DATA_LO, 32
        lda map                 ; 16 words on, round the map's 1,024
        clc
        adc #16
        sta map
        lda map + 1
        adc #0
        and #$03
        sta map + 1
        st0 #VDC_MAWR
        lda far
        sta a:VDC_DATA_LO
        lda far + 1
        sta a:VDC_DATA_HI
        st0 #VDC_VWR
        tia shown, VDC_DATA_LO, 32
        lda far                 ; round $6000-$6FFF
        clc
        adc #16
        sta far
        lda far + 1
        adc #0
        and #$0F
        ora #$60
        sta far + 1
        bra loop

irq1:   pha
        lda a:VDC_AR            ; the status, acknowledged
        sta status
        bbr5 status, @done
        inc FRAME
        jsr letters
@done:  pla
        rti

; The 32 map words: tiles $121 to $130 ('A' to 'P') in turn, from
; FRAME on.
letters:
        phx
        phy
        lda FRAME
        and #31
        tax
        cly
@word:  txa
        and #15
        clc
        adc #$21
        sta shown, y
        lda #$01
        sta shown + 1, y
        inx
        iny
        iny
        cpy #32
        bne @word
        ply
        plx
        rts

no_irq: rti

        .include "text_common.s"

.segment "VECTORS"
        .word no_irq
        .word irq1
        .word no_irq
        .word no_irq
        .word reset
