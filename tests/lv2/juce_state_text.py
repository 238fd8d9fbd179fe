"""The pedal's saved block as JUCE's LV2 layer keeps it in an LV2 state: JUCE's own base-64 text,
not RFC 4648's: the byte count, a dot, then six bits a character, least significant first."""

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64_decode(text):
    size, _, characters = text.partition(".")
    bits = sum(JUCE_BASE64.index(c) << (6 * i) for i, c in enumerate(characters))
    return bits.to_bytes(len(characters) * 6 // 8 + 1, "little")[:int(size)]


def juce_base64_encode(data):
    bits = int.from_bytes(data, "little")
    return f"{len(data)}." + "".join(JUCE_BASE64[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))
