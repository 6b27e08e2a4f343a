// The search title proposed for a medium: its file name without extension, separators, year and
// release tags.

const RELEASE_TAGS = /720p|1080p|4k|bluray|web dl|hevc|x264|x265/gi;

/** "Film.Name.2019.1080p.WEB-DL.x264.mkv" gives "Film Name". */
export function cleanSearchTitle(fileName: string): string {
  return fileName
    .replace(/\.[^/.]+$/, '')
    .replace(/[._\-[\]()]/g, ' ')
    .replace(/(19|20)\d{2}.*$/s, '')
    .replace(RELEASE_TAGS, '')
    .trim();
}
