// Well-known sites whose marks are drawn beside their links. Order matters: the first match wins.
// A match with a dot is a domain (or any subdomain of it); a bare word matches the site word of any
// country domain of the brand.
import {
  siAirbnb,
  siApplemusic,
  siApplepodcasts,
  siArtstation,
  siArxiv,
  siAwwwards,
  siBandcamp,
  siBehance,
  siBluesky,
  siDeviantart,
  siDevdotto,
  siDiscord,
  siDribbble,
  siEtsy,
  siFacebook,
  siFigma,
  siFlickr,
  siGenius,
  siGithub,
  siGoodreads,
  siGooglemaps,
  siGumroad,
  siHashnode,
  siImdb,
  siInstagram,
  siItchdotio,
  siKofi,
  siLastdotfm,
  siLetterboxd,
  siMastodon,
  siMedium,
  siNewyorktimes,
  siNotion,
  siNpm,
  siObsidian,
  siPatreon,
  siPinterest,
  siProducthunt,
  siQuora,
  siReddit,
  siRottentomatoes,
  siSoundcloud,
  siSpotify,
  siStackoverflow,
  siSteam,
  siSubstack,
  siTheguardian,
  siThreads,
  siTiktok,
  siTripadvisor,
  siTumblr,
  siTwitch,
  siUnsplash,
  siVimeo,
  siWikipedia,
  siX,
  siYcombinator,
  siYoutube,
} from "simple-icons";

export interface SiteBrand {
  name: string;
  match: string[];
  path: string;
}

export const SITE_BRANDS: SiteBrand[] = [
  { name: "Pinterest", match: ["pin.it", "pinterest"], path: siPinterest.path },
  { name: "Genius", match: ["genius.com"], path: siGenius.path },
  { name: "YouTube", match: ["youtube.com", "youtu.be"], path: siYoutube.path },
  { name: "Vimeo", match: ["vimeo.com"], path: siVimeo.path },
  { name: "Instagram", match: ["instagram.com"], path: siInstagram.path },
  { name: "X", match: ["x.com", "twitter.com"], path: siX.path },
  { name: "Reddit", match: ["reddit.com", "redd.it"], path: siReddit.path },
  { name: "GitHub", match: ["github.com", "github.io"], path: siGithub.path },
  { name: "Medium", match: ["medium.com"], path: siMedium.path },
  { name: "Substack", match: ["substack.com"], path: siSubstack.path },
  { name: "Spotify", match: ["spotify.com", "spotify.link"], path: siSpotify.path },
  { name: "SoundCloud", match: ["soundcloud.com"], path: siSoundcloud.path },
  { name: "Behance", match: ["behance.net"], path: siBehance.path },
  { name: "Dribbble", match: ["dribbble.com"], path: siDribbble.path },
  { name: "Figma", match: ["figma.com"], path: siFigma.path },
  { name: "Notion", match: ["notion.so", "notion.site"], path: siNotion.path },
  { name: "Wikipedia", match: ["wikipedia.org"], path: siWikipedia.path },
  { name: "TikTok", match: ["tiktok.com"], path: siTiktok.path },
  { name: "Facebook", match: ["facebook.com", "fb.com"], path: siFacebook.path },
  { name: "Bluesky", match: ["bsky.app"], path: siBluesky.path },
  { name: "Threads", match: ["threads.net", "threads.com"], path: siThreads.path },
  { name: "Mastodon", match: ["mastodon.social", "joinmastodon.org"], path: siMastodon.path },
  { name: "Tumblr", match: ["tumblr.com"], path: siTumblr.path },
  { name: "Flickr", match: ["flickr.com", "flic.kr"], path: siFlickr.path },
  { name: "Unsplash", match: ["unsplash.com"], path: siUnsplash.path },
  { name: "Product Hunt", match: ["producthunt.com"], path: siProducthunt.path },
  { name: "Y Combinator", match: ["ycombinator.com"], path: siYcombinator.path },
  { name: "Stack Overflow", match: ["stackoverflow.com"], path: siStackoverflow.path },
  { name: "DEV", match: ["dev.to"], path: siDevdotto.path },
  { name: "Goodreads", match: ["goodreads.com"], path: siGoodreads.path },
  { name: "IMDb", match: ["imdb.com"], path: siImdb.path },
  { name: "Letterboxd", match: ["letterboxd.com", "boxd.it"], path: siLetterboxd.path },
  { name: "Etsy", match: ["etsy"], path: siEtsy.path },
  { name: "Bandcamp", match: ["bandcamp.com"], path: siBandcamp.path },
  { name: "Apple Music", match: ["music.apple.com"], path: siApplemusic.path },
  { name: "Apple Podcasts", match: ["podcasts.apple.com"], path: siApplepodcasts.path },
  { name: "Twitch", match: ["twitch.tv"], path: siTwitch.path },
  { name: "Discord", match: ["discord.com", "discord.gg"], path: siDiscord.path },
  { name: "Google Maps", match: ["maps.google.com", "maps.app.goo.gl"], path: siGooglemaps.path },
  { name: "arXiv", match: ["arxiv.org"], path: siArxiv.path },
  { name: "Quora", match: ["quora.com"], path: siQuora.path },
  { name: "Steam", match: ["steampowered.com", "steamcommunity.com"], path: siSteam.path },
  { name: "Airbnb", match: ["airbnb"], path: siAirbnb.path },
  { name: "Tripadvisor", match: ["tripadvisor"], path: siTripadvisor.path },
  { name: "New York Times", match: ["nytimes.com"], path: siNewyorktimes.path },
  { name: "The Guardian", match: ["theguardian.com"], path: siTheguardian.path },
  { name: "npm", match: ["npmjs.com"], path: siNpm.path },
  { name: "Awwwards", match: ["awwwards.com"], path: siAwwwards.path },
  { name: "itch.io", match: ["itch.io"], path: siItchdotio.path },
  { name: "ArtStation", match: ["artstation.com"], path: siArtstation.path },
  { name: "DeviantArt", match: ["deviantart.com"], path: siDeviantart.path },
  { name: "Last.fm", match: ["last.fm"], path: siLastdotfm.path },
  { name: "Rotten Tomatoes", match: ["rottentomatoes.com"], path: siRottentomatoes.path },
  { name: "Ko-fi", match: ["ko-fi.com"], path: siKofi.path },
  { name: "Patreon", match: ["patreon.com"], path: siPatreon.path },
  { name: "Gumroad", match: ["gumroad.com"], path: siGumroad.path },
  { name: "Hashnode", match: ["hashnode.com", "hashnode.dev"], path: siHashnode.path },
  { name: "Obsidian", match: ["obsidian.md"], path: siObsidian.path },
];

const TWO_PART_SECOND = new Set(["co", "com", "org", "net", "gov", "ac", "edu"]);

const IPV4 = /^\d{1,3}(\.\d{1,3}){3}$/;

/**
 * The site word and the public suffix of a domain ("bbc.co.uk" → "bbc", ".co.uk"). An address
 * (IPv4, or IPv6 with its colons) has neither: the whole address is the word.
 */
export function splitSite(domain: string): { word: string; suffix: string } {
  const parts = domain.split(".").filter(Boolean);
  if (parts.length < 2 || IPV4.test(domain) || domain.includes(":")) return { word: domain || "link", suffix: "" };
  const two = parts.length > 2 && TWO_PART_SECOND.has(parts[parts.length - 2]);
  const n = two ? 2 : 1;
  return { word: parts[parts.length - 1 - n], suffix: "." + parts.slice(-n).join(".") };
}

const brandCache = new Map<string, SiteBrand | null>();

export function siteBrand(domain: string): SiteBrand | null {
  const cached = brandCache.get(domain);
  if (cached !== undefined) return cached;
  let found: SiteBrand | null = null;
  const d = domain.toLowerCase().replace(/^www\./, "");
  if (d) {
    const { word } = splitSite(d);
    found = SITE_BRANDS.find((b) => b.match.some((m) => (m.includes(".") ? d === m || d.endsWith("." + m) : word === m))) ?? null;
  }
  brandCache.set(domain, found);
  return found;
}
